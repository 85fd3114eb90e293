// A device in kel's own run, as a person keeps it: a device file opened from the command
// line shows its patcher; ctrl+S in its window writes the device file again in place (no
// save panel), still a device file of its kind, now carrying the device's project.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include "files/kel_devicefile.h"
#include "kernel/kel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using kelapptest::keys_in;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The patcher text inside a device file and its kind; empty when it is no device file.
std::string device_patcher(const std::string& file, std::string* kind) {
    std::string data = slurp(file);
    t_handle h = nullptr;
    char k[8] = "";
    if (devicefile_readpatcher(data.data(), t_atom_long(data.size()), &h, k) != 0 || !h) return {};
    std::string text(*h, size_t(sysmem_handlesize(h)));
    sysmem_freehandle(h);
    if (kind) *kind = k;
    return text;
}

} // namespace

TEST(DeviceSaveX, CtrlSInADevicesWindowWritesTheDeviceFileWithItsProject) {
    KEL_NEEDS_DISPLAY("DeviceSaveX.CtrlSInADevicesWindowWritesTheDeviceFileWithItsProject");
    kelapptest::WindowedRun kel("devicesave");
    const std::string device = kel.dir + "/Echo.bkld";
    const std::string patcher =
        "{ \"patcher\" : { \"fileversion\" : 1, \"classnamespace\" : \"box\", \"rect\" : [ 40.0, 40.0, 420.0, 260.0 ], "
        "\"boxes\" : [ { \"box\" : { \"kelclass\" : \"comment\", \"text\" : \"echo device\", \"id\" : \"obj-1\", "
        "\"patching_rect\" : [ 20.0, 20.0, 120.0, 20.0 ] } } ], \"lines\" : [] } }\n";
    char* block = nullptr;
    t_atom_long size = 0;
    ASSERT_EQ(devicefile_build("mmmm", nullptr, patcher.data(), (t_atom_long)patcher.size(), &block, &size), 0);
    std::ofstream(device, std::ios::binary).write(block, (std::streamsize)size);
    sysmem_freeptr(block);
    ASSERT_EQ(device_patcher(device, nullptr).find("\"project\""), std::string::npos);
    // A save panel, if one came, would be cancelled and leave the file as it was.
    kel.start({device}, "KEL_TEST_DIALOGS=cancel");
    std::string wid = kel.window("Echo.bkld");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string shot = kel.dir + "/opened.png";
    run({"import", "-window", "root", shot});
    fs::copy_file(shot, kel.dir + "/../devicesave-opened.png", fs::copy_options::overwrite_existing);
    keys_in(wid, "ctrl+s");
    std::string kind, text;
    ASSERT_TRUE(wait_for([&] {
        text = device_patcher(device, &kind);
        return text.find("\"project\"") != std::string::npos;
    }, 8000)) << "the device file was not written with its project: " << slurp(kel.log);
    EXPECT_EQ(kind, "mmmm") << "still a device of its kind";
    EXPECT_NE(text.find("echo device"), std::string::npos);
    EXPECT_NE(text.find("\"bkldtype\" : 1835887981"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(device));
    EXPECT_FALSE(fs::exists(kel.dir + "/Echo.kelpat")) << "no second file beside the device";
    EXPECT_FALSE(kel.window("Echo.bkld", 3000).empty()) << "the window keeps the device's name";
    shot = kel.dir + "/saved.png";
    run({"import", "-window", "root", shot});
    fs::copy_file(shot, kel.dir + "/../devicesave-saved.png", fs::copy_options::overwrite_existing);
}

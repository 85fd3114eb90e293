// Sound-file headers: AIFF and AIFF-C, AU and WAVE read into one record, and minimal
// headers of the three written. The sample data itself is not read here.
#ifndef KEL_SOUNDFILE_H
#define KEL_SOUNDFILE_H

#include "kernel/kel.h"
#include "files/kel_path.h"
#include "files/kel_sysfile.h"

KEL_BEGIN_C

typedef struct _sndfile_info {
    int32_t sr;              // samples per second
    int64_t datasize;        // bytes of sample data
    int64_t samplewidth;     // bytes per sample
    t_fourcc filetype;
    t_fourcc format;         // "NONE", "UNSN", "FL32", "FL64", "ALAW", "ULAW" or "????"
    char name[128];
    int32_t bigendian;
    int32_t channels;
    int64_t frames;
    void* inst;              // AIFF: the "INST" chunk (at least 28 bytes), the caller's to free
    void* markers;           // AIFF: the "MARK" chunk (at least 272 bytes), the caller's to free
    int64_t framesize;
    int64_t dataoffset;
} t_sndfile_info;

// 0, or an error: -1 for an unknown type, a malformed header or a size the file does not hold.
KEL_API short soundfile_info(const char* name, short path, t_fourcc type, t_sndfile_info* info);
KEL_API short sndfile_info(const char* name, short path, t_fourcc type, t_sndfile_info* info);
// Writes a header at the file's position: type "AIFF", "ULAW" (AU) or "WAVE"; -1 for others.
KEL_API long sndfile_writeheader(t_filehandle* file, t_fourcc type, int64_t databytes, long channels, long samplebytes, long rate, t_fourcc format);
KEL_API double aiff_extended80ToDouble(const unsigned char* bytes);
// Writes ten bytes.
KEL_API void double_to_ieee_80(double value, unsigned char* out);

// The parsers fill the fields the headers give; wanting the chunk blocks is optional.
typedef struct _sndfile_parse {
    int64_t offset, size;
    long channels, width, rate;
    t_fourcc format;
    long littleendian;
    long wantinst, wantmarkers;
    void* inst;
    void* markers;
} t_sndfile_parse;
KEL_API long aiff_parse(t_filehandle* file, t_sndfile_parse* out);
KEL_API long au_parse(t_filehandle* file, t_sndfile_parse* out);
KEL_API long wave_parse(t_filehandle* file, t_sndfile_parse* out);
KEL_API void sf_aiff_writeheader(t_filehandle* file, int64_t databytes, long channels, long samplebytes, long rate, t_fourcc format);
KEL_API void sf_au_writeheader(t_filehandle* file, int64_t databytes, long channels, long samplebytes, long rate, t_fourcc format);
KEL_API void sf_wave_writeheader(t_filehandle* file, int64_t databytes, long channels, long samplebytes, long rate, t_fourcc format);

KEL_END_C

#endif

// A TCP port on the loopback address that nothing listens on at the moment of asking.
#pragma once

namespace keltest {

long free_loopback_port();

} // namespace keltest

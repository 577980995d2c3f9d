#pragma once

// The network module, libconwav-network.so, holds the one HTTP request of the verification and
// everything that links Qt Network (and, through it, the proxy and Kerberos libraries): the
// program links none of them, and loads the module, beside the sound module, at its first
// request. Its entry point:
//
//   extern "C" void conwav_network_fetch(const QUrl* url, qint64 limitMs, Response* response);
//
// which fills `response` as fetchHttp() says, and never throws.

#include "platform/verify/response.h"

namespace conwav::verify {

inline constexpr const char* kNetworkModuleFileName = "libconwav-network.so";

using NetworkFetch = void (*)(const QUrl* url, qint64 limitMs, Response* response);

} // namespace conwav::verify

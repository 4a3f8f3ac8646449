#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel::streams {

/// One server of an endpoint. A value object.
struct ServerAddress {
  std::string url;       ///< "nats://host:port" or "tls://host:port", nothing secret in it
  std::string user;      ///< or a token, if there is no password; empty for neither
  std::string password;  ///< empty for none
  bool secure = false;   ///< over TLS
};

/// Throws std::runtime_error: what is wrong with an endpoint, and at which of its characters, counted from 0
/// here and from 1 in the text. The text must hold nothing of the endpoint but keys that are known: whatever
/// could not be read may be a password.
[[noreturn]] void failEndpoint(std::size_t at, const std::string& what);

/// The text with each %XX as the byte that it stands for. It begins at that character of the endpoint.
[[nodiscard]] std::string decodePercent(std::string_view text, std::size_t at);

/// Reads "scheme://user:password@host:port", or the same without what is in front of the host if a default
/// scheme is given. Without a port it is 4222. It begins at that character of the endpoint.
[[nodiscard]] ServerAddress readServerAddress(std::string_view text, std::size_t at,
                                              std::string_view defaultScheme);

}  // namespace kestrel::streams

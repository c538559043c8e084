#pragma once
// The HTTP client over libcurl: time-outs, proxies from the environment,
// cancellation through a Context, connection reuse, a byte limit on bodies, and
// an optional public-key pin checked after ordinary certificate verification.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace corvane::net {

// Marks failures to talk to the server at all (connection, TLS, time-out, pin),
// as opposed to answers the server gave.
inline constexpr core::ErrorKind TransportError{"falha de conexão"};
// A failure to talk to the server: its certificate verified, but no certificate
// of the chain that verified carries the pinned key.
inline constexpr core::ErrorKind PinMismatch{"tls pin mismatch", &TransportError};
// A failure to talk to the server: a time limit passed (libcurl's, or a
// streamed body's silence).
inline constexpr core::ErrorKind TimedOut{"tempo esgotado", &TransportError};
// The server answered, with a status the caller does not take for its answer;
// the status is the error's code. The client takes any status for an answer:
// callers make these.
inline constexpr core::ErrorKind HttpStatus{"o servidor respondeu com erro"};

struct Header {
  std::string name;
  std::string value;
};

class Headers {
 public:
  // Replaces every earlier value of the header (names compare without case).
  void set(std::string name, std::string value);
  void add(std::string name, std::string value);
  std::optional<std::string> get(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }
  const std::vector<Header>& all() const { return list_; }

 private:
  std::vector<Header> list_;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;
};

struct Response {
  long status = 0;
  Headers headers;
  std::string body;
  bool truncated = false;   // the body was longer than the limit and was cut there
  long newConnections = 0;  // connections opened for this request; 0 when one was reused
};

// A pin as configured: trimmed, lower case, and without a leading "sha256/" when
// longer than that prefix. Empty means no pin.
std::string normalizePin(std::string_view pin);

// The SHA-256 of a DER certificate's SubjectPublicKeyInfo, lower-case hex, as pins
// name it; empty when the certificate cannot be read.
std::string spkiSha256Hex(std::string_view derCertificate);

struct ClientOptions {
  std::chrono::milliseconds timeout{6000};  // the whole request, body included
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds tlsHandshakeTimeout{10000};
  std::chrono::seconds keepAlive{30};
  // Normalised pin (see normalizePin); with one, TLS 1.2 is the minimum too.
  std::string pin;
  // Accept-Encoding: empty lets the client ask for and decode every encoding it
  // knows; "identity" asks for the bytes as stored.
  std::string acceptEncoding;
};

inline constexpr std::size_t kDefaultBodyLimit = 64u << 20;

// Safe for concurrent requests; connections are kept and reused between them.
class HttpClient {
 public:
  explicit HttpClient(ClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const ClientOptions& options() const { return options_; }

  // Sends the request and reads the answer (at most `bodyLimit` bytes of body).
  // Any status is an answer; failures to get one are TransportError errors
  // (PinMismatch, TimedOut or the kind itself), and a request stopped by `ctx`
  // fails with the context's error kind.
  core::Result<Response> send(const core::Context& ctx, const Request& request,
                              std::size_t bodyLimit = kDefaultBodyLimit) const;

 private:
  struct Shared;
  ClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace corvane::net

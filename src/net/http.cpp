#include "net/http.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "core/text.h"
#include "crypto/crypto.h"
#include "net/curl_support.h"
#include "platform/env.h"

namespace corvane::net {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && core::toLower(a) == core::toLower(b);
}

struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool truncated = false;
  Headers headers;
  const std::string* pin = nullptr;
  const std::string* extraCAFile = nullptr;
  bool pinFailed = false;     // written during the handshake on the transfer's thread
  std::exception_ptr thrown;  // what a callback threw (no memory); the request fails with it
};

// libcurl's callbacks never let an exception through: it is kept in the
// transfer and the transfer fails.
size_t onBody(char* data, size_t, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return detail::guardCallback(t->thrown, size_t{0}, [&] {
    const std::size_t room = t->limit - t->body.size();
    if (n > room) {
      t->body.append(data, room);
      t->truncated = true;
      return size_t{0};  // stops the transfer: what fits is all we read
    }
    t->body.append(data, n);
    return n;
  });
}

size_t onHeader(char* data, size_t, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return detail::guardCallback(t->thrown, size_t{0}, [&] {
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      t->headers = Headers();  // a new response (after a redirect or a 100 Continue)
      return n;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      t->headers.add(std::string(core::trimView(line.substr(0, colon))),
                     std::string(core::trimView(line.substr(colon + 1))));
    }
    return n;
  });
}

// Owners of what OpenSSL hands over, freed its way.
struct OpenSslFree {
  void operator()(unsigned char* bytes) const noexcept { OPENSSL_free(bytes); }
};
struct X509Free {
  void operator()(X509* cert) const noexcept { X509_free(cert); }
};
using OpenSslBytes = std::unique_ptr<unsigned char, OpenSslFree>;
using OwnedX509 = std::unique_ptr<X509, X509Free>;

std::string certSpkiHex(X509* cert) {
  unsigned char* out = nullptr;
  const int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &out);
  const OpenSslBytes der(out);
  if (len <= 0) return {};  // a key that cannot be encoded is skipped
  return crypto::toHex(crypto::sha256({der.get(), static_cast<std::size_t>(len)}));
}

// Ordinary verification first; then one certificate of the chain that verified
// must carry the pinned key. Only that chain counts: the list the server sent may
// hold any certificate at all, the genuine panel's among them, beside a leaf that
// some other trusted authority issued for the panel's name.
int checkPin(X509_STORE_CTX* store, Transfer* t) {
  const int ok = X509_verify_cert(store);
  if (ok <= 0) return ok;
  if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store)) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      if (certSpkiHex(sk_X509_value(chain, i)) == *t->pin) return 1;
    }
  }
  t->pinFailed = true;
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

int verifyWithPin(X509_STORE_CTX* store, void* arg) {
  auto* t = static_cast<Transfer*>(arg);
  return detail::guardCallback(t->thrown, 0, [&] { return checkPin(store, t); });
}

CURLcode onSslContext(CURL*, void* sslContext, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  auto* t = static_cast<Transfer*>(user);
  // Certificates named by SSL_CERT_FILE are trusted beside the system's, as
  // OpenSSL programs do (a private CA in development and tests).
  if (!t->extraCAFile->empty())
    SSL_CTX_load_verify_locations(ctx, t->extraCAFile->c_str(), nullptr);
  if (!t->pin->empty()) {
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cert_verify_callback(ctx, verifyWithPin, t);
  }
  return CURLE_OK;
}

}  // namespace

// --- Headers ---------------------------------------------------------------------

void Headers::set(std::string name, std::string value) {
  std::erase_if(list_, [&](const Header& h) { return sameName(h.name, name); });
  list_.push_back({std::move(name), std::move(value)});
}

void Headers::add(std::string name, std::string value) {
  list_.push_back({std::move(name), std::move(value)});
}

std::optional<std::string> Headers::get(std::string_view name) const {
  for (const auto& h : list_) {
    if (sameName(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::string normalizePin(std::string_view pin) {
  std::string p = core::toLower(core::trimView(pin));
  if (p.size() > 6 && p.starts_with("sha256/")) p.erase(0, 7);
  return p;
}

std::string spkiSha256Hex(std::string_view derCertificate) {
  const auto* p = reinterpret_cast<const unsigned char*>(derCertificate.data());
  const OwnedX509 cert(d2i_X509(nullptr, &p, static_cast<long>(derCertificate.size())));
  if (!cert) return {};
  return certSpkiHex(cert.get());
}

// --- the client ---------------------------------------------------------------------

// The connection cache shared by every request of one client.
struct HttpClient::Shared {
  explicit Shared(bool shareTLSSessions) : cache(shareTLSSessions) {}
  detail::CurlShare cache;
};

HttpClient::HttpClient(ClientOptions options) : options_(std::move(options)) {
  shared_ = std::make_unique<Shared>(options_.pin.empty());  // no TLS session reuse with a pin
}

HttpClient::~HttpClient() = default;

core::Result<Response> HttpClient::send(const core::Context& ctx, const Request& request,
                                        std::size_t bodyLimit) const {
  const std::string what = request.method + " " + request.url;
  auto transportError = [&](std::string text, const core::ErrorKind& kind = TransportError) {
    return core::fail(core::Error(what + ": " + text, kind));
  };
  if (auto err = ctx.err()) return core::fail(core::wrap(what, *err));

  detail::EasyHandle handle(curl_easy_init());
  if (!handle) return transportError("curl indisponível");
  CURL* easy = handle.get();
  Transfer t;
  t.limit = bodyLimit;
  t.pin = &options_.pin;
  const std::string extraCA = platform::getEnv("SSL_CERT_FILE").value_or("");
  t.extraCAFile = &extraCA;
  char errorText[CURL_ERROR_SIZE] = {};

  detail::HeaderList headerList;
  bool listed = true;
  for (const auto& h : request.headers.all())
    listed = listed && detail::appendHeader(headerList, h.name + ": " + h.value);
  listed = listed && detail::appendHeader(headerList, "Expect:");  // no 100-continue round trip
  if (!listed) return transportError("sem memória");

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method != "GET" && request.method != "HEAD") {
    // A POST without a body still says so (Content-Length: 0); servers would
    // otherwise wait for one.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, options_.acceptEncoding.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  // libcurl's connect phase covers both the TCP connection and the TLS handshake.
  curl_easy_setopt(
      easy, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>((options_.connectTimeout + options_.tlsHandshakeTimeout).count()));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options_.keepAlive.count()));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options_.keepAlive.count()));
  curl_easy_setopt(easy, CURLOPT_SHARE, shared_->cache.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  detail::trustSystemStore(easy);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  if (!options_.pin.empty()) {
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  }

  // One multi handle per request lets a cancelled context stop the transfer at
  // once (the callback wakes the poll); the connections live in the share.
  detail::MultiOutcome outcome;
  {
    detail::SingleTransfer transfer(easy);
    if (transfer.multi() == nullptr) return transportError("curl indisponível");
    auto wake = ctx.onDone([m = transfer.multi()] { curl_multi_wakeup(m); });
    outcome =
        detail::runMulti(transfer.multi(), std::chrono::seconds(1), [&ctx] { return ctx.done(); });
  }
  const bool cancelled = outcome.stopped;
  CURLcode code = outcome.code;

  Response r;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &r.newConnections);

  if (t.thrown)
    return core::fail(core::Error(what + ": falha interna: " + detail::describe(t.thrown)));

  if (cancelled) return core::fail(core::wrap(what, *ctx.err()));
  if (t.pinFailed) return transportError(std::string(PinMismatch.text), PinMismatch);
  if (code == CURLE_WRITE_ERROR && t.truncated) code = CURLE_OK;  // the limit stopped it
  if (code != CURLE_OK) {
    return transportError(errorText[0] ? std::string(core::trimView(errorText))
                                       : std::string(curl_easy_strerror(code)),
                          detail::failureKind(code));
  }
  r.headers = std::move(t.headers);
  r.body = std::move(t.body);
  r.truncated = t.truncated;
  return r;
}

}  // namespace corvane::net

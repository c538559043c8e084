#include "devpanel.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <ctime>
#include <thread>

#include "certificates.h"
#include "crypto/crypto.h"

namespace corvane::devpanel {
namespace {

using nlohmann::json;

// The check the panel makes, written from the protocol rather than taken from
// the launcher, so that the two can disagree when one of them is wrong.
std::string expectedSignature(const std::string& key, const std::string& timestamp,
                              const std::string& method, const std::string& path,
                              const std::string& body) {
  const std::string payload = timestamp + "\n" + method + "\n" + path + "\n" + crypto::sha256Hex(body);
  return crypto::hmacSha256Hex(key, payload);
}

}  // namespace

struct DevPanel::Impl {
  Options opt;
  MadeCertificates certs;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  // Why a signed request is refused, or empty when it is accepted.
  std::string refusal(const httplib::Request& req) const {
    const std::string ts = req.get_header_value("X-KTG-Timestamp");
    const std::string sig = req.get_header_value("X-KTG-Signature");
    if (ts.empty() || sig.empty()) return "assinatura ausente";
    long long when = 0;
    try {
      when = std::stoll(ts);
    } catch (...) {
      return "timestamp inválido";
    }
    const long long now = static_cast<long long>(std::time(nullptr));
    if (when < now - opt.timestampWindow.count() || when > now + opt.timestampWindow.count()) {
      return "timestamp fora da janela";
    }
    if (opt.clientKey.empty() ||
        !crypto::constantTimeEqual(sig, expectedSignature(opt.clientKey, ts, req.method, req.path, req.body))) {
      return "assinatura inválida";
    }
    return {};
  }

  void answerJSON(httplib::Response& res, int status, const json& body) const {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  }

  void refuse(httplib::Response& res, const std::string& why) const {
    json body{{"message", why}};
    if (opt.unauthorizedPadding > 0) body["detail"] = std::string(opt.unauthorizedPadding, 'x');
    answerJSON(res, 401, body);
  }

  json part(const char* name) const {
    return opt.fixture.contains(name) ? opt.fixture[name] : json::object();
  }

  void routes() {
    server->Get("/api/launcher/config", [this](const httplib::Request& req, httplib::Response& res) {
      if (auto why = refusal(req); !why.empty()) return refuse(res, why);
      answerJSON(res, 200, part("config"));
    });
    server->Get("/api/launcher/public-config", [this](const httplib::Request&, httplib::Response& res) {
      answerJSON(res, 200, part("public_config"));
    });
    server->set_error_handler([this](const httplib::Request&, httplib::Response& res) {
      if (res.status == 404) answerJSON(res, 404, json{{"message", "not found"}});
    });
    server->set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::fprintf(stderr, "devpanel: %s %s %d signed=%s\n", req.method.c_str(), req.path.c_str(),
                   res.status, req.has_header("X-KTG-Signature") ? "yes" : "no");
    });
  }
};

DevPanel::DevPanel(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
  impl_->certs = makeCertificates();
}

DevPanel::~DevPanel() { stop(); }

core::Status DevPanel::start() {
  Impl& d = *impl_;
  if (d.opt.plain) {
    d.server = std::make_unique<httplib::Server>();
  } else {
    d.server = std::make_unique<httplib::SSLServer>([&d](SSL_CTX& ctx) {
      SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
      if (SSL_CTX_use_certificate(&ctx, d.certs.leaf.get()) != 1 ||
          SSL_CTX_use_PrivateKey(&ctx, d.certs.leafKey.get()) != 1) {
        return false;
      }
      X509_up_ref(d.certs.ca.get());  // the context takes this reference
      return SSL_CTX_add_extra_chain_cert(&ctx, d.certs.ca.get()) == 1;
    });
  }
  if (!d.server->is_valid()) return core::fail("devpanel: servidor inválido");
  // Like a production web server: answers leave at once and connections stay open.
  d.server->set_tcp_nodelay(true);
  d.server->set_keep_alive_max_count(1000);
  d.routes();
  d.port = d.opt.port == 0 ? d.server->bind_to_any_port(d.opt.host)
                           : (d.server->bind_to_port(d.opt.host, d.opt.port) ? d.opt.port : -1);
  if (d.port <= 0) return core::fail("devpanel: porta indisponível");
  d.thread = std::thread([&d] { d.server->listen_after_bind(); });
  while (!d.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

void DevPanel::stop() {
  if (impl_->server) impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int DevPanel::port() const { return impl_->port; }

std::string DevPanel::baseURL() const {
  return std::string(impl_->opt.plain ? "http" : "https") + "://" + impl_->opt.host + ":" +
         std::to_string(impl_->port);
}

const Certificates& DevPanel::certificates() const { return impl_->certs.text; }

}  // namespace corvane::devpanel

#include "core/error.h"

#include <gtest/gtest.h>

namespace corvane::core {
namespace {

inline constexpr ErrorKind NoConnection{"sem conexão com o servidor"};

TEST(Error, WrapReadsContextColonCauseAndKeepsIdentityThroughLayers) {
  const Error base(NoConnection);
  const Error twice = wrap("carregar configuração", wrap("GET /api/launcher/config", base));
  EXPECT_EQ(twice.message(),
            "carregar configuração: GET /api/launcher/config: sem conexão com o servidor");
  EXPECT_TRUE(is(twice, NoConnection));
  EXPECT_FALSE(is(twice, Cancelled));
  ASSERT_NE(twice.cause(), nullptr);
  EXPECT_EQ(twice.cause()->message(), "GET /api/launcher/config: sem conexão com o servidor");
}

TEST(Error, SameTextIsNotTheSameSentinel) {
  const Error lookalike(std::string(NoConnection.text));
  EXPECT_FALSE(is(lookalike, NoConnection));
  EXPECT_TRUE(is(Error("cancelado pelo usuário", Cancelled), Cancelled));
}

TEST(Error, ACarriedCodeIsFoundThroughWrapping) {
  static constexpr ErrorKind Status{"status"};
  const Error err = wrap("baixar data/tex404.bin", Error("erro servidor status: 503", Status, 503));
  ASSERT_NE(find(err, Status), nullptr);
  EXPECT_EQ(find(err, Status)->code(), 503);
  EXPECT_EQ(find(err, NoConnection), nullptr);
}

TEST(Error, ANarrowerKindIsAlsoItsBroaderKind) {
  static constexpr ErrorKind Transport{"falha de conexão"};
  static constexpr ErrorKind TimedOut{"tempo esgotado", &Transport};
  const Error late = wrap("GET /x", Error("GET /x: timeout", TimedOut));
  EXPECT_TRUE(is(late, TimedOut));
  EXPECT_TRUE(is(late, Transport));
  EXPECT_EQ(find(late, Transport)->kind(), &TimedOut);
  const Error refused = wrap("GET /x", Error("GET /x: Connection refused", Transport));
  EXPECT_TRUE(is(refused, Transport));
  EXPECT_FALSE(is(refused, TimedOut));
}

TEST(Error, AWrapOfAKindKeepsTheKindsOfItsCause) {
  const Error err = wrap(NoConnection, wrap("GET /x", Error(Cancelled)));
  EXPECT_EQ(err.message(), "sem conexão com o servidor: GET /x: operação cancelada");
  EXPECT_EQ(err.kind(), &NoConnection);
  EXPECT_TRUE(is(err, Cancelled));
  const Error own("HTTP 500", NoConnection, Error("GET /x: 500"));
  EXPECT_EQ(own.message(), "HTTP 500");
  ASSERT_NE(own.cause(), nullptr);
  EXPECT_EQ(own.cause()->message(), "GET /x: 500");
}

TEST(Error, ResultCarriesValueOrError) {
  auto parse = [](bool ok) -> Result<int> {
    if (!ok) return fail("valor inválido");
    return 7;
  };
  EXPECT_EQ(parse(true).value(), 7);
  EXPECT_EQ(parse(false).error().message(), "valor inválido");
}

}  // namespace
}  // namespace corvane::core

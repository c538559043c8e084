/*
 * Checks how panel answers become JSON and records. A body is refused when it is empty, does not
 * parse or is not an object, and every such refusal is an UnreadableAnswer. Below that strict top,
 * the member accessors read a missing or mistyped member as its empty value. Item's from_json
 * builds nested records from those accessors for listOf and decodeRecord. The response-level
 * decoders refuse a truncated body with AnswerTooLarge before reading it.
 */
#include "launcher/panel/json_fields.h"

#include <gtest/gtest.h>

#include "launcher/panel/panel_request.h"
#include "net/http.h"

namespace corvane::panel {
namespace {

using nlohmann::json;

TEST(DecodeBody, WhatCannotBeReadIsOneKindOfError) {
  struct Case {
    std::string_view body;
    // json is whether decodeJSON accepts the body. object is whether decodeObject does, which also
    // needs the top level to be an object.
    bool json, object;
    std::string_view message;  // of the first refusal; its start for the parser's
  };
  const Case cases[] = {
      {"", false, false, "empty body"},
      {"{not json", false, false, "json inválido: "},
      {R"({"a":1} trailing)", false, false, "json inválido: "},
      {"{\"a\":\"\xff\"}", false, false, "json inválido: "},  // not UTF-8
      {"[1,2]", true, false, "a resposta não é um objeto"},
      {"null", true, false, "a resposta não é um objeto"},
      {R"("text")", true, false, "a resposta não é um objeto"},
      {"42", true, false, "a resposta não é um objeto"},
      {R"({"a":1})", true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Both decoders run on every body, so a body that is valid JSON but not an object, such as
    // [1,2], must fail decodeObject alone.
    const auto j = decodeJSON(c.body);
    const auto o = decodeObject(c.body);
    EXPECT_EQ(j.has_value(), c.json);
    EXPECT_EQ(o.has_value(), c.object);
    if (!o) {
      EXPECT_TRUE(core::is(o.error(), UnreadableAnswer));
      // Only the start is compared because on a parse failure the parser's own text follows the
      // prefix. The empty message of the last row is never checked, since that row decodes.
      EXPECT_TRUE(o.error().message().starts_with(c.message)) << o.error().message();
    }
    if (!j) {
      EXPECT_TRUE(core::is(j.error(), UnreadableAnswer));
    }
  }
  // An empty text is not JSON either, in the parser's words.
  EXPECT_TRUE(parseJSON("").error().message().starts_with("json inválido: "));
}

TEST(LooseAnswers, MissingAndMistypedMembersReadAsEmpty) {
  const auto answer = json::parse(R"({"s":"abc","n":42,"f":1.5,"ns":"42","bad":"4x2","t":true,
      "ts":"true","z":null,"arr":[1],"obj":{"a":1}})");
  struct Case {
    const char* key;
    std::string text;
    std::int64_t number;
    bool flag;
  };
  // A number's text is its JSON form: 1.5 gives "1.5", and 1.5 reads as the number 1. A numeric
  // string counts as a number only when it parses whole: "42" gives 42, "4x2" gives 0. Only a real
  // true is a flag; the text "true" is not. Null, arrays and objects read as empty for all three
  // accessors.
  const Case cases[] = {
      {"s", "abc", 0, false},   {"n", "42", 42, false},    {"f", "1.5", 1, false},
      {"ns", "42", 42, false},  {"bad", "4x2", 0, false},  {"t", "", 0, true},
      {"ts", "true", 0, false}, {"z", "", 0, false},       {"arr", "", 0, false},
      {"obj", "", 0, false},    {"missing", "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(textOf(answer, c.key), c.text);
    EXPECT_EQ(numberOf(answer, c.key), c.number);
    EXPECT_EQ(flagOf(answer, c.key), c.flag);
    // Wrapping the answer in an array makes every lookup miss, so textOf takes nothing from a
    // value that is not an object.
    EXPECT_EQ(textOf(json::array({answer}), c.key), "");  // not an object: nothing in it
  }
}

struct Item {
  std::string name;
  std::int64_t level = 0;
  std::vector<Item> items;
  std::vector<std::string> tags;
  bool operator==(const Item&) const = default;
};
// nlohmann finds this from_json by argument-dependent lookup, which is how listOf<Item> and
// decodeRecord<Item> build Items. It uses only the loose accessors, so any object decodes into
// some Item.
void from_json(const json& j, Item& i) {
  i.name = textOf(j, "name");
  i.level = numberOf(j, "level");
  i.items = listOf<Item>(j, "items");
  i.tags = textsOf(j, "tags");
}

TEST(LooseAnswers, RecordsSkipWhatIsNotTheirs) {
  struct Case {
    std::string_view body;
    Item want;
  };
  // Inside items, elements that are not objects are dropped, and an element whose own items is an
  // object gets an empty list. tags keeps only strings. A list given as one object or one string
  // reads as empty.
  const Case cases[] = {
      {R"({})", {}},
      {R"({"name":7,"level":"3","extra":[1]})", {"7", 3, {}, {}}},
      {R"({"items":[{"name":"a"},1,"x",null,[],{"name":"b","items":{}}],"tags":["p",2,"q",{}]})",
       {"", 0, {{"a", 0, {}, {}}, {"b", 0, {}, {}}}, {"p", "q"}}},
      {R"({"items":{"name":"a"},"tags":"p"})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto item = decodeRecord<Item>(c.body);
    ASSERT_TRUE(item) << item.error().message();
    EXPECT_EQ(*item, c.want);
  }
  const auto parsed = json::parse(R"({"one":{"name":"a"},"two":[1],"three":"x"})");
  EXPECT_EQ(objectOf<Item>(parsed, "one").name, "a");
  // objectOf gives a default Item whenever the member is not an object.
  EXPECT_EQ(objectOf<Item>(parsed, "two"), Item{});
  EXPECT_EQ(objectOf<Item>(parsed, "three"), Item{});
  // decodeRecord stays strict at the top: an array body is refused, however loose the member reads
  // are.
  EXPECT_TRUE(core::is(decodeRecord<Item>("[]").error(), UnreadableAnswer));
}

TEST(DecodeAnswer, ACutAnswerIsRefusedBeforeItIsRead) {
  net::Response r;
  r.status = 200;
  r.body = R"({"name":"a"})";
  r.truncated = true;
  // The truncated flag wins even though the body is whole, valid JSON.
  EXPECT_TRUE(core::is(decodeAnswerObject(r).error(), AnswerTooLarge));
  EXPECT_TRUE(core::is(decodeAnswerRecord<Item>(r).error(), AnswerTooLarge));
  r.truncated = false;
  EXPECT_EQ(decodeAnswerRecord<Item>(r)->name, "a");
  r.body = "[]";
  EXPECT_TRUE(core::is(decodeAnswerObject(r).error(), UnreadableAnswer));
  EXPECT_TRUE(core::is(decodeAnswerRecord<Item>(r).error(), UnreadableAnswer));
}

}  // namespace
}  // namespace corvane::panel

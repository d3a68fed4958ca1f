/*
 * Holds the JSON readers and writers to exact results, mostly by table-driven cases and by
 * comparing one path with another. Text goes through the strict reader, whose values the typed
 * readers and the record fields then take apart. The one-pass generic reader is measured against
 * the strict reader, and the tape against the generic reader. The writers are measured against the
 * library's own dump, or against pretty text written again as a JSON string. The tests share only
 * constant tables and case types, so they may run in any order.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace {

// One text for the strict reader with the verdict it must give. The prefix is looked at only when
// the text must be refused, so accepted cases leave it empty.
struct ParseCase {
  const char* name;
  // A std::string and not a C string, because some cases hold NUL bytes. They are built with an
  // explicit length: 15 covers the 7 bytes of the object, the NUL and the 7 bytes of garbage,
  // which is why the error points at column 8.
  std::string input;
  bool ok;
  std::string error_prefix;  // when !ok
};

TEST(ParseJson, AcceptsOneValueWithWhitespaceOnly) {
  const ParseCase cases[] = {
      {"object", R"({"a":1})", true, ""},
      {"trailing newlines", "{\"a\":1}\n\r\n\t ", true, ""},
      {"leading whitespace", " \n[1]", true, ""},
      {"scalar", "\"x\"", true, ""},
      {"trailing text", R"({"a":1} x)", false, "trailing characters"},
      {"two values", "1 2", false, "trailing characters"},
      {"empty", "", false, "EOF while parsing"},
      {"unterminated", R"({"a":)", false, "EOF while parsing"},
      {"byte order mark", "\xEF\xBB\xBF{}", false, "syntax error"},
      {"invalid utf8 in string", "\"\xC3\x28\"", false, "invalid UTF-8"},
      {"lone surrogate escape", R"("\ud800")", false, "invalid UTF-8"},
      {"comment", "{} // no", false, "trailing characters"},
      {"single quotes", "{'a':1}", false, "syntax error"},
      {"number beyond a double", R"({"a":1e999})", false, "number out of range at line 1 column"},
      {"negative number beyond a double", "[-1e999]", false, "number out of range"},
      {"NUL after the value", std::string("{\"a\":1}\0garbage", 15), false,
       "trailing characters at line 1 column 8"},
      {"NUL alone after the value", std::string("[1]\n\0", 5), false,
       "trailing characters at line 2 column 1"},
      {"NUL inside a value", std::string("[1,\0 2]", 7), false, "syntax error at line 1 column 4"},
      {"NUL inside a text", std::string("[\"a\0b\"]", 7), false, "syntax error"},
      {"NUL before the value", std::string("\0{}", 3), false, "syntax error at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = core::parse_json(c.input);
    EXPECT_EQ(r.ok(), c.ok);
    // The error is read only when the parse really failed. A wrong verdict has already been
    // reported by the check above, and the loop goes on to the next case.
    if (!c.ok && !r.ok()) {
      // Searching backwards from position 0 can match only at the start, so this is a starts-with
      // test. The rest of the message, such as the exact column, stays free unless the case spells
      // it out.
      EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
    }
  }
}

TEST(ParseJson, ErrorsNameLineAndColumnButNotTheInput) {
  auto r = core::parse_json("{\n  \"secret-value\": tru\n}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("syntax error at line ", 0), 0u) << r.error();
  EXPECT_EQ(r.error().find("secret"), std::string::npos) << r.error();
  EXPECT_EQ(r.error().find("tru"), std::string::npos) << r.error();
}

TEST(ParseJson, KeepsDuplicatesAndNumberKinds) {
  // The kind follows how the number is written, not only its value: 2.0 and 1e2 are floats
  // although both are whole, -5 is signed, and 18446744073709551615, the largest 64-bit unsigned
  // number, still fits as unsigned.
  auto r = core::parse_json(R"({"a":1,"a":2.0,"b":1e2,"c":-5,"d":18446744073709551615})");
  ASSERT_TRUE(r.ok());
  const auto& m = r->members();
  // Five members, not four: the parsed value keeps both entries for "a" in text order. Only the
  // conversion to the generic form at the end drops the earlier one.
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].second.kind(), core::JsonValue::Kind::kUint);
  EXPECT_EQ(m[1].second.kind(), core::JsonValue::Kind::kFloat);
  EXPECT_EQ(m[2].second.kind(), core::JsonValue::Kind::kFloat);  // exponent form
  EXPECT_EQ(m[3].second.kind(), core::JsonValue::Kind::kInt);
  EXPECT_EQ(m[4].second.kind(), core::JsonValue::Kind::kUint);
  // The generic view keeps the later duplicate.
  EXPECT_EQ(r->to_json()["a"], 2.0);
}

TEST(ParseJson, LimitsNesting) {
  EXPECT_TRUE(core::parse_json(std::string(100, '[') + std::string(100, ']')).ok());
  // These brackets are never closed, yet the expected error is the depth limit and not an early
  // end of text. The reader must therefore stop at its limit long before it has gone down 100000
  // levels.
  auto deep = core::parse_json(std::string(100000, '['));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "recursion limit exceeded");
}

// One integer text for a typed reader. The wanted value is 64 bits wide and signed so that the
// same type serves the u32 and the i64 tables; it is ignored when the reader must refuse.
struct IntCase {
  const char* name;
  const char* input;
  bool ok;
  std::int64_t want;
};

TEST(Readers, IntegersAreCheckedAgainstTheirRange) {
  const IntCase u32_cases[] = {
      {"zero", "0", true, 0},
      {"max", "4294967295", true, 4294967295},
      {"too big", "4294967296", false, 0},
      {"negative", "-1", false, 0},
      {"fraction", "8.5", false, 0},
      {"integral fraction", "8.0", false, 0},
      {"exponent", "8e0", false, 0},
      {"string", "\"8\"", false, 0},
      {"null", "null", false, 0},
  };
  for (const auto& c : u32_cases) {
    SCOPED_TRACE(c.name);
    auto v = core::parse_json(c.input);
    // Every input here is valid JSON, so a refusal can come only from the typed reader. A failed
    // parse ends the whole test, because there would be no value to read.
    ASSERT_TRUE(v.ok());
    // The reader goes by the number's kind as well as its range: 8.0 and 8e0 are refused although
    // they equal 8, while 4294967295 passes and 4294967296, one more than 32 bits can hold, does
    // not.
    auto r = core::read_u32(*v);
    EXPECT_EQ(r.ok(), c.ok);
    if (c.ok && r.ok()) {
      EXPECT_EQ(r.value(), static_cast<std::uint32_t>(c.want));
    }
  }
  // Both ends of the signed range and the first whole number past each. 9223372036854775808
  // parses, since it fits an unsigned 64-bit number, and is refused only when read as i64.
  const IntCase i64_cases[] = {
      {"min", "-9223372036854775808", true, INT64_MIN},
      {"max", "9223372036854775807", true, INT64_MAX},
      {"above max", "9223372036854775808", false, 0},
      {"below min", "-9223372036854775809", false, 0},
      {"fraction", "2.5", false, 0},
  };
  for (const auto& c : i64_cases) {
    SCOPED_TRACE(c.name);
    auto v = core::parse_json(c.input);
    ASSERT_TRUE(v.ok());
    auto r = core::read_i64(*v);
    EXPECT_EQ(r.ok(), c.ok);
    if (c.ok && r.ok()) {
      EXPECT_EQ(r.value(), c.want);
    }
  }
}

TEST(Readers, ComplaintsNameTheExpectationNotTheValue) {
  auto v = core::parse_json("\"sk-secret\"");
  ASSERT_TRUE(v.ok());
  auto r = core::read_u32(*v);
  ASSERT_FALSE(r.ok());
  // The whole message is compared, so it can hold only the kind that was found and the type that
  // was wanted. The text of the value must not reach it.
  EXPECT_EQ(r.error(), "invalid type: string, expected u32");
  auto n = core::parse_json("null");
  EXPECT_EQ(core::read_string(*n).error(), "invalid type: null, expected a string");
}

TEST(Readers, StringMapKeepsTheLaterValueOfARepeatedKey) {
  auto v = core::parse_json(R"({"a":"x","b":"y","a":"z"})");
  auto m = core::read_string_map(*v);
  ASSERT_TRUE(m.ok());
  // Three members with two distinct keys give two entries. The entry for "a" comes first and holds
  // "z", the value from the last member.
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ((*m)[0], (std::pair<std::string, std::string>{"a", "z"}));
}

// The order matters as well as the names: in the list form an element belongs to the field at the
// same position, so [1,null,3] gives a=1, no b and c=3. The flag says whether the field is
// required.
constexpr std::array<core::FieldSpec, 3> kFields{{{"a", true}, {"b", false}, {"c", false}}};

// One text for the record reader and the exact error it must give, compared as a whole and not by
// prefix.
struct RecordCase {
  const char* name;
  const char* input;
  std::string want_error;  // empty: accepted
};

TEST(RecordFields, ObjectAndListForms) {
  // A repeated key is an error only when it names a field; "zz" may come twice with any value. A
  // list may stop early if the fields left off are optional, so [1] passes. An empty list lacks
  // the required "a", and a list longer than the table is refused too.
  const RecordCase cases[] = {
      {"all keys", R"({"a":1,"b":2,"c":3})", ""},
      {"defaults left off", R"({"a":1})", ""},
      {"unknown key skipped whatever its value", R"({"a":1,"zz":{"deep":[null]},"zz":1})", ""},
      {"known key twice", R"({"a":1,"a":2})", "duplicate field `a`"},
      {"required missing", R"({"b":1})", "missing field `a`"},
      {"keys are case sensitive", R"({"A":1})", "missing field `a`"},
      {"list full", "[1,2,3]", ""},
      {"list trailing defaults off", "[1]", ""},
      {"list empty", "[]", "invalid length 0, expected struct T with 3 elements"},
      {"list extra value", "[1,2,3,4]", "invalid length 4, expected struct T with 3 elements"},
      {"null", "null", "invalid type: null, expected struct T"},
      {"string", "\"x\"", "invalid type: string, expected struct T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = core::parse_json(c.input);
    ASSERT_TRUE(v.ok());
    // The second argument is the name that the messages use for the expected type, as in "expected
    // struct T".
    auto r = core::RecordFields::read(*v, "struct T", kFields);
    if (c.want_error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.want_error);
    }
  }
}

// Fields are read by name in either form; a name that is not a field reads
// as absent, and a reader's error names the field.
TEST(RecordFields, ReadByName) {
  // The same record in both forms. The object leaves "b" out and the list gives it as null, and
  // both must read as no value. The object also has its keys out of table order, which must not
  // matter.
  for (const char* input : {R"({"c":3,"a":1})", "[1,null,3]"}) {
    SCOPED_TRACE(input);
    auto v = core::parse_json(input);
    ASSERT_TRUE(v.ok());
    auto f = core::RecordFields::read(*v, "struct T", kFields);
    ASSERT_TRUE(f.ok()) << f.error();
    std::int64_t a = 0, c = 0;
    // Starts at 7 so that the check for nullopt below shows that the reader cleared the variable.
    // Had it started empty, a reader that did nothing would pass as well.
    std::optional<std::int64_t> b = 7;
    EXPECT_TRUE(core::read_field(*f, "a", a, core::read_i64).ok());
    EXPECT_TRUE(core::read_optional_field(*f, "b", b, core::read_i64).ok());
    EXPECT_TRUE(core::read_field(*f, "c", c, core::read_i64).ok());
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, std::nullopt);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(f->get("zz"), nullptr);
    EXPECT_EQ(f->spec("zz"), nullptr);
    ASSERT_NE(f->spec("a"), nullptr);
    EXPECT_TRUE(f->spec("a")->required);
    std::string wrong;
    // The type reader's own message comes first and the field reader adds where it happened, here
    // " at `c`".
    EXPECT_EQ(core::read_field(*f, "c", wrong, core::read_string).error(),
              "invalid type: integer, expected a string at `c`");
  }
}

TEST(Writers, PrettyAndCompactForms) {
  // The ordered type keeps keys as they were added, so "z" must come out before "a". The values
  // cover empty containers, which stay on one line even in pretty text, and 2.0, which must not
  // shrink to 2.
  core::OrderedJson j = core::OrderedJson::object();
  j["z"] = 1;
  j["a"] = core::OrderedJson::object();
  j["m"] = core::OrderedJson::array();
  j["f"] = 2.0;
  j["h"] = 0.1;
  EXPECT_EQ(core::dump_compact(j), R"({"z":1,"a":{},"m":[],"f":2.0,"h":0.1})");
  EXPECT_EQ(core::dump_pretty(j),
            "{\n  \"z\": 1,\n  \"a\": {},\n  \"m\": [],\n  \"f\": 2.0,\n  \"h\": 0.1\n}");
  // Generic objects come out with keys ascending.
  core::Json g = {{"b", 1}, {"a", {{"d", 1}, {"c", 2}}}};
  EXPECT_EQ(core::dump_compact(core::ordered(g)), R"({"a":{"c":2,"d":1},"b":1})");
}

// The compact writer writes what the library's own writer writes, for
// every kind of value and every character a string can hold.
TEST(Writers, CompactIsTheLibrarysCompactText) {
  // Covers each number kind at its limits, control characters, characters of one to four bytes,
  // invalid and cut-off UTF-8 in both keys and values, the empty key, and a binary value with a
  // subtype.
  const core::Json values[] = {
      nullptr,
      true,
      core::Json::object(),
      core::Json::array(),
      core::Json::parse(R"([1,-2,0,18446744073709551615,-9223372036854775808,0.1,2.0,1e300,)"
                        R"(-0.0,1e-7,123456789012345678.0,true,false,null,[[]],[{}]])"),
      std::string("quote \" backslash \\ slash / \b\f\n\r\t \x01\x1f\x7f é 😀 \u2028"),
      std::string("bad \xFF utf-8 \" \\ cut \xE2\x82"),
      core::Json{{"k\"ey\n", {{"\\", "\x02"}}}, {"bad \xC0 key", 1}, {"", ""}},
      core::Json::binary({1, 2, 3}, 7),
  };
  for (const auto& v : values) {
    // The -1 asks for no line breaks and the false leaves non-ASCII characters unescaped. The
    // replace handler is needed because the library's default handler throws on the invalid UTF-8
    // in some of these values.
    const std::string want = v.dump(-1, ' ', false, core::Json::error_handler_t::replace);
    SCOPED_TRACE(want);
    EXPECT_EQ(core::dump_compact(v), want);
    // Appending must leave what the string already holds in place, so a known first character is
    // checked along with the new text.
    std::string appended = "x";
    core::append_compact(appended, v);
    EXPECT_EQ(appended, "x" + want);
    const core::OrderedJson o = core::ordered(v);
    EXPECT_EQ(core::dump_compact(o), o.dump(-1, ' ', false, core::Json::error_handler_t::replace));
  }
}

TEST(Writers, InvalidUtf8IsReplacedNotThrown) {
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one. The expected text is split for the same reason. The stray byte becomes U+FFFD, the three
  // bytes EF BF BD.
  core::Json j = std::string(
      "a\xFF"
      "b");
  EXPECT_EQ(core::dump_compact(j),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(ParseGenericJson, ReadsWhatTheStrictReaderReads) {
  const struct {
    std::string text;
    bool may_decline;  // the strict reader reads it; the one pass may leave it to it
  } cases[] = {
      {R"({"a":1,"a":{"x":[1,2.5,-3,1e2,18446744073709551615]},"b":null,"c":true})", false},
      {R"([{"k":"v\u00e9\n\ud83d\ude00"},[],{}])", false},
      {"  \"text\"\r\n", false},
      {R"({"z":{"y":1,"y":2}})", false},
      {"[-0,-0.0,1E5,0.1,2.0,-9223372036854775808,9223372036854775808]", false},
      {"[123456789012345678901234567890,-9223372036854775809]", false},
      {"1e-400", true},
      {"{\"a\":1} x", false},
      {"{\"a\":", false},
      {"", false},
      {"1e999", false},
      {"[1,]", false},
      {"/*c*/1", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[+1]", false},
      {"[NaN]", false},
      {"\xEF\xBB\xBF{}", false},
      {"[\"\\ud800\"]", false},
      {"[\"\\udc00\"]", false},
      {"[\"\xC0\xAF\"]", false},
      {"[\"\xED\xA0\x80\"]", false},
      {"[\"tab\there\"]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto strict = core::parse_json(c.text);
    auto generic = core::parse_generic_json(c.text);
    // What the strict reader refuses, the generic reader must not accept. The reverse is looser: a
    // case marked may_decline can be left unread, as with 1e-400, which is too small for a double.
    if (!strict.ok()) {
      EXPECT_FALSE(generic.has_value());
      continue;
    }
    if (!generic) {
      EXPECT_TRUE(c.may_decline);
      continue;
    }
    // The library's equality holds between 1 and 1.0, so equal values alone would not show that
    // the number kinds agree. The dumps tell them apart.
    EXPECT_EQ(generic->value, strict->to_json());
    EXPECT_EQ(generic->value.dump(), strict->to_json().dump());  // number kinds too
  }
  // A NUL is left to the strict reader, and so is nesting past its limit.
  EXPECT_FALSE(core::parse_generic_json(std::string("{}\0", 3)).has_value());
  // Pins the limit from both sides: 128 levels are read and 129 are not. The strict reader must
  // take the same 128.
  EXPECT_FALSE(core::parse_generic_json(std::string(129, '[') + std::string(129, ']')));
  EXPECT_TRUE(core::parse_generic_json(std::string(128, '[') + std::string(128, ']')));
  EXPECT_TRUE(core::parse_json(std::string(128, '[') + std::string(128, ']')).ok());
}

// The generic value keeps only one of two equal keys, so the flag is the only trace left of a
// repeat. It speaks of the outermost object alone; repeats further in leave it false.
TEST(ParseGenericJson, TellsARepeatedOuterKey) {
  const struct {
    const char* name;
    const char* text;
    bool repeated;
  } cases[] = {
      {"outer repeated", R"({"id":1,"id":2})", true},
      {"inner repeated only", R"({"id":1,"r":{"a":1,"a":2}})", false},
      {"distinct", R"({"id":1,"r":2})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = core::parse_generic_json(c.text);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->outer_key_repeated, c.repeated);
  }
}

// The tape must read what the generic reader reads and mean the same: the
// same value, the same verdict on the outer keys and the same pretty text
// (keys ascending, the later of repeated keys, escapes written anew).
TEST(JsonTape, MeansWhatTheGenericValueMeans) {
  // Builds an object with 40 numbered members but only 17 distinct names, in falling order, and
  // ends it with an empty key. Names repeat up to three times and the last must win: k6 is written
  // with 40, then 23, then 6, and 6 stays. It tests sorting and repeats together.
  std::string wide = "{";
  for (int i = 40; i > 0; --i)
    wide += "\"k" + std::to_string(i % 17) + "\":" + std::to_string(i) + ",";
  wide += "\"\":[]}";
  const std::string cases[] = {
      R"({"a":1,"a":{"x":[1,2.5,-3,1e2,18446744073709551615]},"b":null,"c":true})",
      R"([{"k":"v\u00e9\n\ud83d\ude00"},[],{}])",
      "  \"text\"\r\n",
      R"({"z":{"y":1,"y":2,"x":{"b":[],"a":{}}}})",
      "[-0,-0.0,1E5,0.1,2.0,-9223372036854775808,9223372036854775808]",
      "[123456789012345678901234567890,-9223372036854775809]",
      R"({"id":1,"id":2})",
      R"({"k\"ey\n":{"\\":"\u0002\/"},"\u00e9":"\u0000 nul","e\u0301":1,"Z":0,"a":0})",
      R"({"tools":[{"name":"echo","inputSchema":{"type":"object","properties":{},"required":[]}}]})",
      wide,
      "true",
      "null",
      "[1e300,-1.5e-7,0.30000000000000004]",
      "1e-400",
      "1e999",
      "{\"a\":1} x",
      "[1,]",
      "/*c*/1",
      "\xEF\xBB\xBF{}",
      "[\"\xC0\xAF\"]",
      std::string("{}\0", 3),
      std::string(128, '[') + std::string(128, ']'),
      std::string(129, '[') + std::string(129, ']'),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    const auto generic = core::parse_generic_json(text);
    const auto tape = core::JsonTape::read(text);
    // Both readers must accept or both must decline. For the texts that both decline there is
    // nothing more to compare.
    ASSERT_EQ(tape.has_value(), generic.has_value());
    if (!tape) continue;
    // Index 0 is the root value of a tape. Dumps are compared instead of values so that a change
    // of number kind shows as well.
    EXPECT_EQ(tape->to_json(0).dump(), generic->value.dump());
    EXPECT_EQ(tape->outer_key_repeated(), generic->outer_key_repeated);
    const std::pair<std::string_view, const core::Json*> plain[] = {{"s", &generic->value}};
    const std::pair<std::string_view, core::JsonTapeValue> taped[] = {{"s", {&*tape, 0}}};
    EXPECT_EQ(core::quoted_pretty_tape_object(taped), core::quoted_pretty_object(plain));
    // A tape can also be built from a value already in memory. It must write the same text as the
    // tape read from the source, although that one may still have held repeated keys.
    const core::JsonTape copied = core::JsonTape::from(generic->value);
    const std::pair<std::string_view, core::JsonTapeValue> from[] = {{"s", {&copied, 0}}};
    EXPECT_EQ(core::quoted_pretty_tape_object(from), core::quoted_pretty_object(plain));
    core::OrderedJson line = core::OrderedJson::object();
    // The raw form is a value that can be placed inside a larger message. Written there, it must
    // give exactly the text of the direct form, with no second round of escaping.
    line["result"] = core::raw_quoted_pretty_tape_object(taped);
    EXPECT_EQ(core::dump_compact(line),
              R"({"result":)" + core::quoted_pretty_tape_object(taped) + "}");
    EXPECT_EQ(copied.to_json(0).dump(), generic->value.dump());
  }
}

// A peer's line may hold an outer object of any size: telling a repeated
// key must not cost the square of its size.
TEST(JsonTape, TellsARepeatedKeyAmongVeryManyOuterKeys) {
  std::string text = "{";
  // The text is left open after a comma so that the two endings can share it. One adds a new key
  // and the other repeats "k5", which first came near the start, far from its repeat.
  for (int i = 0; i < 200000; ++i) text += "\"k" + std::to_string(i) + "\":0,";
  const std::string distinct = text + "\"last\":1}";
  const std::string repeated = text + "\"k5\":1}";
  const auto a = core::JsonTape::read(distinct);
  const auto b = core::JsonTape::read(repeated);
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_FALSE(a->outer_key_repeated());
  EXPECT_TRUE(b->outer_key_repeated());
  // The first "k5" holds 0 and the repeat holds 1, so reading 1 shows that the lookup returns the
  // later member.
  EXPECT_EQ(b->unsigned_integer(*b->find(0, "k5")), 1u);
}

TEST(JsonTape, FindsTheLaterOfRepeatedMembers) {
  const auto tape = core::JsonTape::read(R"({"name":"first","x":[1,{"name":3}],"name":"second"})");
  ASSERT_TRUE(tape.has_value());
  // The lookup stays among the direct members of the object at the given index. The "name" inside
  // the list under "x" must not be found from the root.
  const auto name = tape->find(0, "name");
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(tape->string(*name), "second");
  EXPECT_FALSE(tape->find(0, "missing").has_value());
  const auto x = tape->find(0, "x");
  ASSERT_TRUE(x.has_value());
  // Walks the list by position: the first child is the number 1 and the next sibling is the
  // object. Its index then serves as the start of a lookup of its own.
  const auto second = tape->next(tape->first_child(*x));
  EXPECT_EQ(tape->kind(second), core::JsonTape::Kind::kObject);
  EXPECT_EQ(tape->integer(*tape->find(second, "name")), 3);
}

TEST(Writers, QuotedPrettyObjectIsThePrettyTextAsAString) {
  const core::Json values[] = {
      core::Json::object(),
      core::Json::array(),
      core::Json::parse(R"({"tools":[{"name":"echo","inputSchema":{"type":"object",)"
                        R"("properties":{},"required":[]}}]})"),
      core::Json::parse(R"([1,-2,18446744073709551615,-9223372036854775808,0.1,2.0,1e300,)"
                        R"(-0.0,true,false,null,[[]],[{}]])"),
      std::string("quote \" backslash \\ slash / \b\f\n\r\t \x01\x1f\x7f é 😀 \u2028"),
      std::string("bad \xFF utf-8 \" \\"),
      core::Json{{"k\"ey\n", {{"\\", "\x02"}}}},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.dump(-1, ' ', false, core::Json::error_handler_t::replace));
    const std::pair<std::string_view, const core::Json*> one[] = {{"server", &v}};
    core::Json object = core::Json::object();
    object["server"] = v;
    // The expected text is made the long way: build the object, write it pretty, wrap that text in
    // a JSON string and write the string compactly. The function under test must give the same
    // bytes directly.
    EXPECT_EQ(core::quoted_pretty_object(one),
              core::dump_compact(core::OrderedJson(core::dump_pretty(object))));
  }
  const core::Json a = 1, b = core::Json::array({"x"});
  // With two members, the separator between them and a key that itself needs escaping are covered
  // too.
  const std::pair<std::string_view, const core::Json*> two[] = {{"a \"one\"", &a}, {"b", &b}};
  EXPECT_EQ(core::quoted_pretty_object(two),
            core::dump_compact(core::OrderedJson(
                core::dump_pretty(core::OrderedJson{{"a \"one\"", a}, {"b", core::ordered(b)}}))));
  EXPECT_EQ(core::quoted_pretty_object({}),
            core::dump_compact(core::OrderedJson(core::dump_pretty(core::Json::object()))));
  EXPECT_EQ(core::dump_compact(core::raw_quoted_pretty_tape_object({})), R"("{}")");
}

// The catalogue's writer stores a tape read from text (its texts known to
// be UTF-8) through its own quick paths: it must write what the library's
// pretty text, written as a JSON string, is, for escapes at every place,
// characters of every length, numbers at their limits, nested and empty
// containers, more escapes than its size hint foresaw and indents deeper
// than its ready-made line break.
TEST(Writers, ATapeReadFromTextIsWrittenAsThePrettyTextAsAString) {
  std::vector<std::string> texts = {
      R"({"tools":[{"name":"echo","description":"Says \"hi\"\\n\ttabs \u0001 \u001f \u007f é 😀 \u2028 \/","inputSchema":{"type":"object","properties":{},"required":[]}}]})",
      "[18446744073709551615,-9223372036854775808,9223372036854775807,0,-0,-0.0,1.5e300,5e-324,"
      "0.30000000000000004,123456789012345678901234567890,-1]",
      R"({"k\"ey\n":{"\\":"\u0002\/"},"\u00e9":"\u0000 nul","e\u0301":1,"Z":0,"a":0,"":""})",
      R"({"b":1,"a":2,"b":3,"c":{"z":[],"y":{},"x":[[],{},[{}],[[[]]]]}})",
      R"({"properties":{"q":{"type":"object","properties":{"r":{"type":"array","items":{"type":"object","properties":{"s":{"enum":["a","b\"c",null,true,false,1,-2.5]}},"required":["s"]}}}}}})",
      "[]",
      "{}",
      "\"text\"",
      "null",
      "\"" + std::string(5000, 'x') + "\"",
  };
  // Each round adds three characters that all need escapes, and they are escaped twice: once in
  // the pretty text and once when that text becomes a string. The 10 source characters of a round
  // turn into 15: 4 for the quote, 7 for U+0001 and 4 for the backslash.
  std::string quotes = "[\"";
  for (int i = 0; i < 3000; ++i) quotes += "\\\"\\u0001\\\\";
  texts.push_back(quotes + "\"]");
  // 127 objects around one list make 128 levels, the deepest nesting that the reader still takes.
  std::string deep;
  for (int i = 0; i < 127; ++i) deep += R"({"a":)";
  deep += "[\"bottom\"]" + std::string(127, '}');
  texts.push_back(deep);
  const std::string specials[] = {"\\\"", "\\\\", "\\u0001", "\\u001f", "\\n", "\\t", "\\b"};
  const std::string fillers[] = {" ", "\x7f", "é", "A", "😀"};
  for (const auto& special : specials) {
    for (const auto& filler : fillers) {
      // Moves the special character through the text one filler at a time. Fillers of one, two and
      // four bytes put it at different byte offsets: after 9 fillers it stands at byte 9, 18 or
      // 36. The key ends with it, while the value goes on after it.
      for (std::size_t at = 0; at < 20; ++at) {
        std::string text = "{\"";
        for (std::size_t i = 0; i < at; ++i) text += filler;
        text += special + "\":\"";
        for (std::size_t i = 0; i < at; ++i) text += filler;
        text += special;
        for (std::size_t i = at; i < 24; ++i) text += filler;
        texts.push_back(text + "\"}");
      }
    }
  }
  // Texts of every length up to three words, plain and with one special
  // character at each place, as keys and as values.
  for (std::size_t size = 0; size <= 24; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      for (const std::string special : {"", "\\\"", "\\u001f"}) {
        // Without a special character the place makes no difference, so the plain text is built
        // once for each size, when at equals size.
        if (special.empty() && at < size) continue;
        std::string inside(at, 'x');
        inside += special + std::string(size - at, 'y');
        texts.push_back("{\"" + inside + "\":[\"" + inside + "\"]}");
      }
    }
  }
  for (const auto& text : texts) {
    // Only the start of a text goes into the trace, since some of them are thousands of characters
    // long.
    SCOPED_TRACE(text.substr(0, 200));
    const auto tape = core::JsonTape::read(text);
    ASSERT_TRUE(tape.has_value());
    // The test is about the paths for texts known to be UTF-8. Without this check a tape that lost
    // the mark could pass by a slower path and leave them untested.
    ASSERT_TRUE(tape->texts_are_utf8());
    const core::Json value = core::Json::parse(text);
    const std::pair<std::string_view, core::JsonTapeValue> one[] = {{"server", {&*tape, 0}}};
    EXPECT_EQ(
        core::dump_compact(core::raw_quoted_pretty_tape_object(one)),
        core::dump_compact(core::OrderedJson(core::dump_pretty(core::Json{{"server", value}}))));
    // Both members point at the same tape, and "b" is given before "a". The given order must be
    // kept, so the expected text is built from the ordered type and not the sorting one.
    const std::pair<std::string_view, core::JsonTapeValue> two[] = {{"b \"two\"", {&*tape, 0}},
                                                                    {"a", {&*tape, 0}}};
    EXPECT_EQ(core::dump_compact(core::raw_quoted_pretty_tape_object(two)),
              core::dump_compact(core::OrderedJson(core::dump_pretty(core::OrderedJson{
                  {"b \"two\"", core::ordered(value)}, {"a", core::ordered(value)}}))));
  }
}

TEST(Writers, RawJsonIsWrittenAsGiven) {
  core::OrderedJson line = core::OrderedJson::object();
  line["id"] = 7;
  line["ok"] = true;
  // The argument is already JSON text, here a quoted string with its escapes. It goes out byte for
  // byte; treated as a normal string it would be quoted and escaped again.
  line["result"] = core::raw_json(R"("{\n  \"a\": 1\n}")");
  line["list"] = core::OrderedJson::array({core::raw_json("[1,2]"), "é"});
  EXPECT_EQ(core::dump_compact(line),
            R"({"id":7,"ok":true,"result":"{\n  \"a\": 1\n}","list":[[1,2],"é"]})");
  // As pieces: the raw texts are the values' own storage, the rest as written.
  const core::CompactPieces pieces(line);
  std::string joined;
  for (const auto p : pieces.pieces()) joined += p;
  EXPECT_EQ(joined, core::dump_compact(line));
  const auto& raw = line["result"].get_binary();
  const auto views = pieces.pieces();
  // The raw texts cut the line into five: everything up to the result, the raw result, the text up
  // to the list's first element, the raw [1,2], and the rest.
  ASSERT_EQ(views.size(), 5u);
  // Equal addresses show that the piece is a view into the value and not a copy. The line must
  // therefore outlive the pieces and stay unchanged while they are in use.
  EXPECT_EQ(static_cast<const void*>(views[1].data()), static_cast<const void*>(raw.data()));
  const core::OrderedJson plain = {{"a", 1}};
  // With no raw value inside, the whole text is a single piece.
  EXPECT_EQ(core::CompactPieces(plain).pieces(), std::vector<std::string_view>{R"({"a":1})"});
}
}  // namespace

// The escaping scans eight characters at a time: every character that needs
// an escape is found at every place in and around such a block.
TEST(Writers, EscapesACharacterAtEveryPlaceOfALongText) {
  const std::string specials[] = {"\"", "\\", "\x01", "\x1f", "\n", "\t"};
  const std::string plain[] = {" ", "\x7f", "é", "A", "!"};
  for (const auto& special : specials) {
    for (const auto& filler : plain) {
      for (std::size_t at = 0; at < 20; ++at) {
        // The size counts bytes, so a two-byte filler can overshoot an odd place: with é and at 3,
        // the special character lands at byte 4. Filling then goes on to at least 24 bytes, so
        // that the text spans several blocks.
        std::string text;
        while (text.size() < at) text += filler;
        text += special;
        while (text.size() < 24) text += filler;
        SCOPED_TRACE(testing::Message() << "at " << at << " " << core::Json(text).dump());
        EXPECT_EQ(core::dump_compact(core::Json(text)),
                  core::Json(text).dump(-1, ' ', false, core::Json::error_handler_t::replace));
        // The same text goes through the writer that escapes twice, which must find the character
        // at each of these places as well.
        const core::Json value = core::Json::array({text});
        const std::pair<std::string_view, const core::Json*> one[] = {{"s", &value}};
        core::Json object = core::Json::object();
        object["s"] = value;
        EXPECT_EQ(core::quoted_pretty_object(one),
                  core::dump_compact(core::OrderedJson(core::dump_pretty(object))));
      }
    }
  }
}

// LIST INFO tags: reading bodies as writers store them, building them back,
// names, setting and removing.
#include "container/info_tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "format/stream_info.h"

using namespace torva;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Pairs = std::vector<std::pair<std::string, std::string>>; // (id, text)

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A sub-chunk: id, the size given (the text's size when negative), text bytes.
Bytes sub(const std::string& id, const std::string& text, long size = -1) {
    Bytes b = bytes_of(id);
    // A given size changes only the header and not the bytes that follow: sub("IART", "abc", 40)
    // claims 40 bytes and supplies three, which makes the tag that runs past its body.
    const auto n =
        static_cast<std::uint32_t>(size < 0 ? text.size() : static_cast<std::size_t>(size));
    // Lowest byte first: the 14 bytes of the ISFT text below become 0e 00 00 00.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    // No pad byte is added for an odd text. The cases put Bytes{0} in themselves, so both the
    // padded and the unpadded form can be built.
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

Bytes join(std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<InfoTag> tags_of(const Pairs& pairs) {
    std::vector<InfoTag> tags;
    for (const auto& [id, text] : pairs) {
        InfoTag t;
        // Copies four bytes without looking at the length, so an id in a case must have at least
        // four characters.
        std::memcpy(t.id, id.data(), 4);
        t.text = text;
        tags.push_back(t);
    }
    return tags;
}

Pairs pairs_of(const std::vector<InfoTag>& tags) {
    Pairs pairs;
    for (const InfoTag& t : tags)
        pairs.emplace_back(std::string(t.id, 4), t.text);
    return pairs;
}

// Built by count, because a std::string made from the literal "\0" would end at the NUL and be
// empty. "Me" + nul is three bytes.
const std::string nul(1, '\0');

TEST(InfoTags, ReadsBodiesAsWritersStoreThem) {
    struct Case {
        const char* name;
        Bytes body;
        TagStatus status;
        Pairs tags;
    };
    const Bytes info = bytes_of("INFO");
    // "Lavf59.27.100" and its NUL are 14 bytes and need no pad; "Me" and its NUL are 3 and do;
    // "abcd" and its NUL are 5, and the missing pad is accepted at the end of the body. Three
    // zeros after the last tag are ignored, while the three letters "IAR" are damage. Damage does
    // not discard the tags read before it.
    const std::vector<Case> cases = {
        {"an empty body", {}, TagStatus::ok, {}},
        {"INFO alone", info, TagStatus::ok, {}},
        {"one tag, even",
         join({info, sub("ISFT", "Lavf59.27.100" + nul)}),
         TagStatus::ok,
         {{"ISFT", "Lavf59.27.100"}}},
        {"two tags, the first odd and padded",
         join({info, sub("IART", "Me" + nul), Bytes{0}, sub("INAM", "A title" + nul)}),
         TagStatus::ok,
         {{"IART", "Me"}, {"INAM", "A title"}}},
        {"the last one odd without its pad byte",
         join({info, sub("INAM", "abcd" + nul)}),
         TagStatus::ok,
         {{"INAM", "abcd"}}},
        {"a text without its NUL",
         join({info, sub("INAM", "abcd")}),
         TagStatus::ok,
         {{"INAM", "abcd"}}},
        {"a text padded with NULs inside its size",
         join({info, sub("ICMT", "ab" + nul + nul)}),
         TagStatus::ok,
         {{"ICMT", "ab"}}},
        {"an empty text", join({info, sub("ICMT", "")}), TagStatus::ok, {{"ICMT", ""}}},
        {"UTF-8 text",
         join({info, sub("IART", "Bj\xc3\xb6rk" + nul)}),
         TagStatus::ok,
         {{"IART", "Bj\xc3\xb6rk"}}},
        {"zeros after the last tag",
         join({info, sub("INAM", "x" + nul), Bytes(3, 0)}),
         TagStatus::ok,
         {{"INAM", "x"}}},
        {"a tag running past the body",
         join({info, sub("INAM", "x" + nul), sub("IART", "abc", 40)}),
         TagStatus::damaged,
         {{"INAM", "x"}}},
        {"bytes after the last tag that are no tag",
         join({info, sub("INAM", "x" + nul), bytes_of("IAR")}),
         TagStatus::damaged,
         {{"INAM", "x"}}},
        {"a list of another type",
         join({bytes_of("adtl"), sub("labl", "x" + nul)}),
         TagStatus::not_info,
         {}},
        {"a body too short for its type", bytes_of("IN"), TagStatus::not_info, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a tag that no case expects, so a reader that appends, or returns not_info
        // without clearing the list, fails the comparison below.
        std::vector<InfoTag> tags = tags_of({{"JUNK", "left over"}});
        EXPECT_EQ(read_info_tags(c.body.data(), static_cast<std::uint32_t>(c.body.size()), &tags),
                  c.status);
        EXPECT_EQ(pairs_of(tags), c.tags);
    }
}

TEST(InfoTags, BuildsBodies) {
    struct Case {
        const char* name;
        Pairs tags;
        TagStatus status;
        Bytes body;
    };
    const Bytes info = bytes_of("INFO");
    const std::string longest(4083, 'c'); // 4 + 8 + 4,084 bytes
    // Texts are stored with a NUL, then padded to an even size: the empty ICMT text takes one NUL
    // and one pad byte. Two more characters on the longest text make 4 + 8 + 4,086 = 4,098 bytes.
    // No tags give a length of 0, not a bare INFO.
    const std::vector<Case> cases = {
        {"no tags: no LIST chunk", {}, TagStatus::ok, {}},
        {"an even text",
         {{"INAM", "A title"}},
         TagStatus::ok,
         join({info, sub("INAM", "A title" + nul)})},
        {"odd texts get their pad byte",
         {{"IART", "Me"}, {"ICMT", ""}},
         TagStatus::ok,
         join({info, sub("IART", "Me" + nul), Bytes{0}, sub("ICMT", nul), Bytes{0}})},
        {"4,096 bytes",
         {{"ICMT", longest}},
         TagStatus::ok,
         join({info, sub("ICMT", longest + nul)})},
        {"4,098 bytes", {{"ICMT", longest + "cc"}}, TagStatus::too_large, {}},
        {"a NUL in a text", {{"ICMT", "a" + nul + "b"}}, TagStatus::bad_text, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0xee rather than zero, so a NUL or pad byte that the builder counts but does not write
        // shows up in the comparison.
        Bytes out(extra_body_capacity, 0xee);
        // A refused build must set this to 0: those cases expect an empty body, and a length left
        // at 99 would yield 99 bytes.
        std::uint32_t length = 99;
        EXPECT_EQ(build_info_body(tags_of(c.tags), out.data(), &length), c.status);
        ASSERT_LE(length, extra_body_capacity);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + length), c.body);
        if (c.status != TagStatus::ok)
            continue;
        // The size worked out without building must count NULs and pads the same way: "Me" and ""
        // give 4 + (8 + 4) + (8 + 2) = 26.
        EXPECT_EQ(info_body_bytes(tags_of(c.tags)), length);
        std::vector<InfoTag> back;
        EXPECT_EQ(read_info_tags(out.data(), length, &back), TagStatus::ok);
        EXPECT_EQ(pairs_of(back), c.tags);
    }
}

TEST(InfoTags, NamesTheCommonIds) {
    const std::vector<std::pair<std::string, const char*>> names = {
        {"INAM", "TITLE"},    {"IART", "ARTIST"},    {"IPRD", "ALBUM"},    {"ICRD", "DATE"},
        {"IGNR", "GENRE"},    {"ITRK", "TRACK"},     {"IPRT", "TRACK"},    {"ICMT", "COMMENT"},
        {"ISFT", "SOFTWARE"}, {"ICOP", "COPYRIGHT"}, {"IENG", "ENGINEER"}, {"IKEY", nullptr},
    };
    for (const auto& [id, name] : names) {
        SCOPED_TRACE(id);
        if (name == nullptr) {
            EXPECT_EQ(info_tag_name(id.data()), nullptr);
        } else {
            EXPECT_STREQ(info_tag_name(id.data()), name);
        }
        EXPECT_EQ(info_tag_label(tags_of({{id, "x"}})[0]), name != nullptr ? name : id);
    }
    EXPECT_EQ(info_tag_label(tags_of({{std::string("I\0\x7f\\", 4), "x"}})[0]), "I\\x00\\x7f\\x5c");

    // An empty second entry means the lookup must fail. Names match in either case, but a raw id
    // does not: IKEY is taken and ikey refused. TRACK has two ids and yields ITRK.
    const std::vector<std::pair<std::string, std::string>> ids = {
        {"TITLE", "INAM"}, {"title", "INAM"}, {"Track", "ITRK"}, {"DATE", "ICRD"},
        {"IKEY", "IKEY"},  {"ISBJ", "ISBJ"},  {"ikey", ""},      {"FOO", ""},
        {"", ""},          {"I KY", ""},      {"TITLES", ""},
    };
    for (const auto& [name, id] : ids) {
        SCOPED_TRACE(name);
        // Four bytes without a terminator, hence the length in the comparison. What it holds after
        // a failed lookup is not checked.
        char found[4] = {};
        EXPECT_EQ(find_info_tag_id(name, found), !id.empty());
        if (!id.empty()) {
            EXPECT_EQ(std::string(found, 4), id);
        }
    }
}

TEST(InfoTags, SetsAndRemovesByName) {
    struct Case {
        const char* name;
        Pairs before;
        std::string change; // "NAME=text" to set, "-NAME" to remove
        TagStatus status;
        Pairs after;
    };
    const Pairs some = {{"INAM", "a"}, {"IART", "b"}};
    // TRACK looks for either of its ids and writes to the one found, so a lone IPRT stays IPRT;
    // with both present ITRK stays and IPRT goes. Removing TRACK takes out both. Only the first
    // '=' divides name from text.
    const std::vector<Case> cases = {
        {"a first tag", {}, "TITLE=x", TagStatus::ok, {{"INAM", "x"}}},
        {"replaced in place", some, "title=c", TagStatus::ok, {{"INAM", "c"}, {"IART", "b"}}},
        {"added at the end",
         some,
         "ALBUM=d",
         TagStatus::ok,
         {{"INAM", "a"}, {"IART", "b"}, {"IPRD", "d"}}},
        {"duplicates go",
         {{"INAM", "a"}, {"IART", "b"}, {"INAM", "z"}},
         "TITLE=c",
         TagStatus::ok,
         {{"INAM", "c"}, {"IART", "b"}}},
        {"a track kept where a writer put it",
         {{"IPRT", "3"}},
         "TRACK=4",
         TagStatus::ok,
         {{"IPRT", "4"}}},
        {"a track under both ids",
         {{"ITRK", "1"}, {"IPRT", "2"}},
         "TRACK=5",
         TagStatus::ok,
         {{"ITRK", "5"}}},
        {"an id without a name",
         some,
         "IKEY=k",
         TagStatus::ok,
         {{"INAM", "a"}, {"IART", "b"}, {"IKEY", "k"}}},
        {"an empty text", {}, "COMMENT=", TagStatus::ok, {{"ICMT", ""}}},
        {"'=' in the text", {}, "COMMENT=a=b", TagStatus::ok, {{"ICMT", "a=b"}}},
        {"no '='", some, "TITLE", TagStatus::bad_assignment, some},
        {"an unknown name", some, "LYRICS=la la", TagStatus::unknown_name, some},
        {"a NUL in the text", some, "TITLE=a" + nul, TagStatus::bad_text, some},
        {"too long a text", some, "COMMENT=" + std::string(4100, 'c'), TagStatus::too_large, some},
        {"removed",
         {{"INAM", "a"}, {"ITRK", "1"}, {"IART", "b"}, {"IPRT", "2"}},
         "-TRACK",
         TagStatus::ok,
         {{"INAM", "a"}, {"IART", "b"}}},
        {"removed by id", some, "-IART", TagStatus::ok, {{"INAM", "a"}}},
        {"nothing to remove", some, "-GENRE", TagStatus::not_found, some},
        {"removing an unknown name", some, "-LYRICS", TagStatus::unknown_name, some},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InfoTag> tags = tags_of(c.before);
        // The '-' selects removal and is cut off first, so "-TRACK" asks for TRACK. The view
        // points into c.change, which outlives the call.
        const TagStatus status = c.change[0] == '-'
                                     ? remove_info_tag(&tags, std::string_view(c.change).substr(1))
                                     : set_info_tag(&tags, c.change);
        EXPECT_EQ(status, c.status);
        // Compared after refusals too, where after equals before: a change that fails must not
        // leave the list half edited.
        EXPECT_EQ(pairs_of(tags), c.after);
    }
}

TEST(InfoTags, EveryStatusButOkHasALine) {
    for (TagStatus s :
         {TagStatus::not_info, TagStatus::damaged, TagStatus::too_large, TagStatus::bad_assignment,
          TagStatus::unknown_name, TagStatus::bad_text, TagStatus::not_found})
        EXPECT_FALSE(tag_status_line(s).empty());
    // For ok the line is empty, not a null pointer as from torva_status_line.
    EXPECT_TRUE(tag_status_line(TagStatus::ok).empty());
}

} // namespace

// The ANSI code page: Windows-1252, every byte decodable and back.
#include <gtest/gtest.h>
#include <iconv.h>

#include <iconv.h>

#include "platform/runtime/Runtime.h"

namespace {

// Every byte the code page defines decodes as the system's converter decodes
// it (the program carries its own table; the converter is the reference).
TEST(CodePage, EveryDefinedByteDecodesAsTheSystemConverterHasIt) {
    // The target encoding comes first, the source second. Failure is reported as (iconv_t)-1 and
    // not as null, hence the comparison on the next line.
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Byte 0 is left to the tests below whose loops start at 0.
    for (unsigned b = 1; b < 256; ++b) {
        // A converter may refuse these five, and the ASSERT_NE below would then end the test at
        // the first of them.
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;  // undefined
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* inp = in;
        char* outp = out;
        size_t inLeft = 1, outLeft = sizeof out;
        // Null buffers put the descriptor back in its initial state, so no byte's conversion
        // depends on the one before.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv moves both pointers and lowers both counts, which is why they are set afresh for
        // each byte. For 0x80 outLeft falls from 8 to 5, so the three bytes E2 82 AC are taken
        // from out.
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << "byte " << b;
        const std::string utf8(out, sizeof out - outLeft);
        EXPECT_EQ(rt::FromAnsi(std::string(1, static_cast<char>(b))), utf8) << "byte " << b;
        EXPECT_EQ(rt::ToAnsi(utf8), std::string(1, static_cast<char>(b))) << "byte " << b;
    }
    iconv_close(cd);
}

// The texts are std::string and not char pointers so that a case can hold a NUL: built with its
// length, "a\0b" keeps three bytes.
struct ToAnsiCase {
    const char* name;
    std::string utf8;
    std::string ansi;
    bool lossless;
};

// A valid character the code page lacks costs one "?" however many bytes it takes, while invalid
// input is counted by stretches: the cut-off E2 82 is one, but in ED A0 80 each byte stands alone
// and gives three. Literals are split where a hex digit follows an escape, since "\x91b" would
// read as a single escape.
TEST(CodePage, ToAnsiTable) {
    const ToAnsiCase cases[] = {
        {"empty", "", "", true},
        {"ascii", "Abc ~0\x7F", "Abc ~0\x7F", true},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3), true},
        {"e acute", "\xC3\xA9", "\xE9", true},
        {"euro", "\xE2\x82\xAC", "\x80", true},
        {"S caron", "\xC5\xA0", "\x8A", true},
        {"Y diaeresis", "\xC5\xB8", "\x9F", true},
        {"y diaeresis", "\xC3\xBF", "\xFF", true},
        {"nbsp", "\xC2\xA0", "\xA0", true},
        {"undefined 81", "\xC2\x81", "\x81", true},
        {"undefined 8D", "\xC2\x8D", "\x8D", true},
        {"undefined 8F", "\xC2\x8F", "\x8F", true},
        {"undefined 90", "\xC2\x90", "\x90", true},
        {"undefined 9D", "\xC2\x9D", "\x9D", true},
        // U+0080 is not where the euro sign lives in this code page.
        {"C1 control 80", "\xC2\x80", "?", false},
        {"o double acute", "\xC5\x91", "?", false},
        {"CJK", "\xE6\x97\xA5", "?", false},
        {"outside BMP", "\xF0\x9F\x98\x80", "?", false},
        {"mixed",
         "a\xC5\x91"
         "b\xC3\xA9",
         "a?b\xE9", false},
        // Invalid UTF-8: each bad stretch is one "?".
        {"stray continuation",
         "a\x80"
         "b",
         "a?b", false},
        {"cut short at end", "a\xE2\x82", "a?", false},
        {"cut short before ascii", "\xC3(", "?(", false},
        {"overlong slash", "\xC0\xAF", "??", false},
        {"surrogate", "\xED\xA0\x80", "???", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????", false},
        {"invalid lead FF", "\xFF", "?", false},
    };
    for (const ToAnsiCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of what is expected, so a call that never sets the flag fails the
        // case.
        bool lossless = !c.lossless;
        EXPECT_EQ(rt::ToAnsi(c.utf8, &lossless), c.ansi);
        EXPECT_EQ(lossless, c.lossless);
        // FitsAnsi must give the same answer as the flag, without converting for the caller.
        EXPECT_EQ(rt::FitsAnsi(c.utf8), c.lossless);
        EXPECT_EQ(rt::ToAnsi(c.utf8), c.ansi);  // without the flag
    }
}

// Fixed expectations that need no converter, including several bytes in one call.
TEST(CodePage, FromAnsiKnownBytes) {
    EXPECT_EQ(rt::FromAnsi("Hi"), "Hi");
    EXPECT_EQ(rt::FromAnsi("\xE9"), "\xC3\xA9");
    EXPECT_EQ(rt::FromAnsi("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(rt::FromAnsi("\x9F"), "\xC5\xB8");
    EXPECT_EQ(rt::FromAnsi("\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
}

// Each byte decodes as the system's own converter decodes it, but for the
// five the code page leaves undefined, which stand for themselves.
TEST(CodePage, EveryByteDecodesAsIconvHasIt) {
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        char in[1] = {static_cast<char>(b)}, out[8] = {};
        char *inp = in, *outp = out;
        size_t inLeft = 1, outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // The result is kept, not asserted, because failure is acceptable for the undefined five.
        const bool decoded = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1);
        // U+0080 to U+00BF are encoded in UTF-8 as C2 followed by the byte itself, so 0x8D is
        // expected as C2 8D. Whatever the converter left in out is ignored for these five.
        const std::string expected = undefined ? std::string{static_cast<char>(0xC2), static_cast<char>(b)}
                                               : std::string(out, sizeof out - outLeft);
        // For the other 251 bytes the converter must have succeeded, or expected would not be a
        // usable reference.
        EXPECT_TRUE(decoded || undefined);
        EXPECT_EQ(rt::FromAnsi(std::string(1, static_cast<char>(b))), expected);
    }
    iconv_close(cd);
}

TEST(CodePage, EveryByteRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = rt::FromAnsi(one);
        bool lossless = false;
        EXPECT_EQ(rt::ToAnsi(utf8, &lossless), one);
        EXPECT_TRUE(lossless);
    }
    // All 256 values in one string, with NUL first: a conversion that stopped at a NUL would
    // return nothing here, which single bytes show less plainly.
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(rt::ToAnsi(rt::FromAnsi(all)), all);
}

// A letter changes only if its capital is a single character of the code page: sharp s would need
// two letters, and the capital of the micro sign is a Greek letter outside it. The capital of FF
// is 9F, so a fixed offset between small and capital letters would not do.
TEST(CodePage, UCaseMapsWithinTheCodePageOneForOne) {
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"ascii", "abc XYZ 09 ~", "ABC XYZ 09 ~"},
        {"accented", "\xC3\xA0\xC3\xA9\xC3\xB0\xC3\xBE", "\xC3\x80\xC3\x89\xC3\x90\xC3\x9E"},  // àéðþ
        {"sharp s stays",
         "stra\xC3\x9F"
         "e",
         "STRA\xC3\x9F"
         "E"},
        {"micro sign stays", "\xC2\xB5m", "\xC2\xB5M"},
        {"division sign stays", "\xC3\xB7", "\xC3\xB7"},
        {"s z oe caron", "\xC5\xA1\xC5\x93\xC5\xBE", "\xC5\xA0\xC5\x92\xC5\xBD"},  // šœž -> ŠŒŽ
        {"y diaeresis", "\xC3\xBF", "\xC5\xB8"},                                   // ÿ -> Ÿ
        {"capitals stay", "\xC3\x89\xC5\xB8", "\xC3\x89\xC5\xB8"},
        // Outside the code page nothing is mapped: a dotless i or a long s
        // must not become a letter of the code page.
        {"dotless i", "\xC4\xB1", "\xC4\xB1"},
        {"long s", "\xC5\xBF", "\xC5\xBF"},
        {"cyrillic", "\xD0\xB4", "\xD0\xB4"},
        {"outside BMP", "a\xF0\x9F\x98\x80", "A\xF0\x9F\x98\x80"},
        {"invalid kept",
         "a\x80"
         "b",
         "A\x80"
         "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rt::UCase(c.in), c.out);
    }
}

}  // namespace

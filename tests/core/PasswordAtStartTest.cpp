// What the first stage reads from the password file before it holds
// anything is what the program reads from it: the same password and hint
// for every file that gives one, and nothing for a file that gives none, so
// that the process that outlives a death is opened by exactly the password
// the program would ask for, and holds for no file the program refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/stage/KeptPassword.h"
#include "app/stage/PasswordAtStart.h"
#include "support/BraskFixture.h"
#include "system/GlobalSystem.h"

namespace {

class PasswordAtStart : public testsupport::BraskFixture {
protected:
    // What the stage keeps, or nullopt when it keeps nothing.
    std::optional<std::string> StageReads() {
        core::KeptPassword& kept = core::ThisProcess();
        kept.Wipe();
        if (!stage::KeepPasswordAtStart(kept)) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(kept.bytes()), kept.size());
    }
    // What opens the lock once the program has read the file, or nullopt
    // when it finds no password there.
    std::optional<std::string> ProgramReads() {
        GlobalSystem::ResetSharedState();
        if (GlobalSystem::LoadPasswordFile(GlobalSystem::PasswordFilePath) != GlobalSystem::PasswordFileLoad::Read)
            return std::nullopt;
        return std::string(GlobalSystem::UnlockSecret().View());
    }
};

TEST_F(PasswordAtStart, GivesWhatTheProgramReadsForEveryFile) {
    const std::string longLine(GlobalSystem::MaxPasswordLineBytes, 'x');
    const struct {
        const char* name;
        std::string bytes;
        bool givesPassword;
    } cases[] = {
        {"as the program writes it", Scramble("sesame7") + "\r\nmy hint\r\n", true},
        {"the code page's letters and signs",
         Scramble(std::string("\x80\x8A\x9F\xA0\xE9\xF8\x81\x9D", 8)) + "\r\n\x80\x8D\xE9\r\n", true},
        {"no hint line", Scramble("pw") + "\r\n", true},
        {"no line end at all", Scramble("pw"), true},
        {"a LF alone is a byte of the line", Scramble("p") + "\n" + Scramble("w") + "\r\nhint\nmore\r\n", true},
        {"CR alone ends a line", Scramble("pw") + "\rhint\rmore\r", true},
        {"more lines after the two", Scramble("pw") + "\r\nhint\r\nthird\r\nfourth\r\n", true},
        {"a NUL in the hint", Scramble("pw") + "\r\n" + std::string("a\0b", 3) + "\r\n", true},
        {"spaces around a password", Scramble(" pw ") + "\r\nhint\r\n", true},
        {"the longest first line", longLine + "\r\nhint\r\n", true},
        {"a hint past the bound is cut", Scramble("pw") + "\r\n" + longLine + "yz\r\n", true},
        {"a first line past the bound", longLine + "x\r\nhint\r\n", false},
        {"a byte that does not unscramble", std::string("ab\x03\r\nhint\r\n"), false},
        {"a NUL in the password line", Scramble("p") + std::string("\0", 1) + "\r\n", false},
        // No typed entry opens a blank password.
        {"an empty file", "", false},
        {"an empty password line", "\r\nhint\r\n", false},
        {"a password line of spaces", Scramble("   ") + "\r\nhint\r\n", false},
        {"spaces with no line end", Scramble(" "), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRawFile(c.bytes);
        const auto stage = StageReads();
        const auto program = ProgramReads();
        EXPECT_EQ(program.has_value(), c.givesPassword);
        EXPECT_EQ(stage, program);
    }
}

// Nothing is read from a file the program would not trust, nor from what is
// no regular file, so nothing is held for it.
TEST_F(PasswordAtStart, ReadsNothingTheProgramDoesNotTrust) {
    const std::string good = Scramble("pw") + "\r\nhint\r\n";
    const struct {
        const char* name;
        std::function<void(const std::string& path)> place;
    } cases[] = {
        {"no file", [](const std::string&) {}},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to a device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"a file others may write",
         [&](const std::string& p) {
             WriteRawFile(good);
             ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
         }},
        {"a folder others may write",
         [&](const std::string&) {
             WriteRawFile(good);
             ASSERT_EQ(::chmod(SystemFolder().c_str(), 0777), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(PasswordFile());
        ::chmod(SystemFolder().c_str(), 0700);
        c.place(PasswordFile());
        EXPECT_EQ(StageReads(), std::nullopt);
    }
    ::chmod(SystemFolder().c_str(), 0700);
    std::filesystem::remove_all(PasswordFile());
    WriteRawFile(good);
    EXPECT_NE(StageReads(), std::nullopt) << "a file of the user's alone";
}

}  // namespace

// Drive C: under the user's data folder, and classic paths mapped onto it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "RuntimeFixtures.h"
#include "platform/runtime/Runtime.h"

namespace {

using rttest::EnvVar;

// HOME stays fixed while each block gives XDG_DATA_HOME another value, so the fallback below
// .local/share is known. A trailing slash must not end up doubled in the result.
TEST(DrivePaths, DriveCRootFollowsDataHome) {
    EnvVar home("HOME", "/home/someone");
    {
        EnvVar data("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(rt::DriveCRoot(), "/srv/data/someapp/drive_c");
    }
    {
        EnvVar data("XDG_DATA_HOME", "/srv/data/");
        EXPECT_EQ(rt::DriveCRoot(), "/srv/data/someapp/drive_c");
    }
    {
        EnvVar data("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(rt::DriveCRoot(), "/home/someone/.local/share/someapp/drive_c");
    }
    {
        EnvVar data("XDG_DATA_HOME", "");
        EXPECT_EQ(rt::DriveCRoot(), "/home/someone/.local/share/someapp/drive_c");
    }
    {
        // A relative value is not a data folder at all.
        EnvVar data("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(rt::DriveCRoot(), "/home/someone/.local/share/someapp/drive_c");
    }
}

TEST(DrivePaths, MapPathTable) {
    EnvVar data("XDG_DATA_HOME", "/d");
    const std::string root = "/d/someapp/drive_c";
    const struct {
        const char* windows;
        std::string mapped;
    } good[] = {
        {"C:\\Windows\\System\\WinBrask.ini", root + "/Windows/System/WinBrask.ini"},
        {"c:\\Windows\\System\\WinBrask.ini", root + "/Windows/System/WinBrask.ini"},
        {"C:\\windows\\SYSTEM\\x.Ini", root + "/windows/SYSTEM/x.Ini"},  // letters as they are
        {"C:/Windows/System/a b.txt", root + "/Windows/System/a b.txt"},
        {"C:\\a\\\\b\\.\\c\\", root + "/a/b/c"},
        {"C:\\", root},
        {"C:", root},
        {"\\Windows\\x", root + "/Windows/x"},
        {"C:Windows\\x", root + "/Windows/x"},
        {"x.ini", root + "/x.ini"},
        {"C:\\a..b\\...", root + "/a..b/..."},  // dots inside a name are just dots
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.windows);
        EXPECT_EQ(rt::MapPath(c.windows), c.mapped);
    }
    // A ".." part is refused wherever it stands and is not resolved, so even C:\Windows\.., which
    // would only lead back to the root, is an error. A wrong drive letter counts as a path not
    // found, but a colon further on, as in C:\a:b, is a bad name.
    const struct {
        const char* windows;
        int error;
    } bad[] = {
        {"D:\\Windows\\x", rt::ErrPathNotFound},
        {"a:\\x", rt::ErrPathNotFound},
        {"\\\\server\\share\\x", rt::ErrPathNotFound},
        {"C:\\..\\etc\\passwd", rt::ErrPathNotFound},
        {"C:\\Windows\\..\\..\\x", rt::ErrPathNotFound},
        {"C:\\Windows\\..", rt::ErrPathNotFound},
        {"C:/a/../b", rt::ErrPathNotFound},
        {"C:\\a?b", rt::ErrBadFileName},
        {"C:\\a*", rt::ErrBadFileName},
        {"C:\\a:b", rt::ErrBadFileName},
        {"C:\\a<b>", rt::ErrBadFileName},
        {"C:\\a\tb", rt::ErrBadFileName},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.windows);
        // A plain return is the failure here. The message shows the path that came out, which
        // tells more than a missing exception would.
        try {
            const std::string mapped = rt::MapPath(c.windows);
            ADD_FAILURE() << "mapped to " << mapped;
        } catch (const rt::Error& e) {
            EXPECT_EQ(e.Number(), c.error);
        }
    }
}

TEST(DrivePaths, EnsureSystemFolderMakesOwnerOnlyFolders) {
    rttest::ScratchFolder scratch;
    const std::string data = scratch / "data";
    EnvVar env("XDG_DATA_HOME", data.c_str());
    // With a mask of 0022 a folder made with mode 0777 would come out as 0755, so the 0700 checked
    // below cannot be the work of the mask. The mask belongs to the whole process and is put back;
    // the check in between is an EXPECT, which does not return early past that.
    const mode_t oldMask = ::umask(0022);
    EXPECT_TRUE(rt::EnsureSystemFolder());
    ::umask(oldMask);
    // The list starts with the data folder itself, which did not exist before the call either.
    for (const std::string& f : {data, data + "/someapp", data + "/someapp/drive_c", data + "/someapp/drive_c/Windows",
                                 data + "/someapp/drive_c/Windows/System"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(rttest::ModeOf(f), 0700u);
    }
    // The folder just made has to be the one MapPath sends classic paths to, or files opened by
    // such a path would find no folder.
    EXPECT_EQ(rt::MapPath("C:\\Windows\\System\\WinBrask.ini"), data + "/someapp/drive_c/Windows/System/WinBrask.ini");
    // Once more: everything there, nothing changes.
    rttest::WriteBytes(data + "/someapp/drive_c/Windows/System/keep", "k");
    // The file written just before would be lost if the second call made the folders anew.
    EXPECT_TRUE(rt::EnsureSystemFolder());
    EXPECT_EQ(rttest::ReadBytes(data + "/someapp/drive_c/Windows/System/keep"), "k");
}

TEST(DrivePaths, EnsureSystemFolderLeavesExistingFoldersAlone) {
    rttest::ScratchFolder scratch;
    EnvVar env("XDG_DATA_HOME", scratch.path().c_str());
    ASSERT_EQ(::mkdir((scratch / "someapp").c_str(), 0755), 0);
    // The mode given to mkdir is cut by the process's mask: under 0077, 0755 would become 0700,
    // and the check below could not tell an untouched folder from a changed one. chmod is not
    // subject to the mask.
    ASSERT_EQ(::chmod((scratch / "someapp").c_str(), 0755), 0);
    EXPECT_TRUE(rt::EnsureSystemFolder());
    EXPECT_EQ(rttest::ModeOf(scratch / "someapp"), 0755u);
    // Below the folder that was already there, the new ones still get the owner-only mode.
    EXPECT_EQ(rttest::ModeOf(scratch / "someapp/drive_c/Windows/System"), 0700u);
}

TEST(DrivePaths, EnsureSystemFolderFailsOnAFileInTheWay) {
    rttest::ScratchFolder scratch;
    EnvVar env("XDG_DATA_HOME", scratch.path().c_str());
    ASSERT_EQ(::mkdir((scratch / "someapp").c_str(), 0700), 0);
    rttest::WriteBytes(scratch / "someapp/drive_c", "not a folder");
    // With a file where drive_c belongs, the call reports false, and the file keeps its bytes.
    EXPECT_FALSE(rt::EnsureSystemFolder());
    EXPECT_EQ(rttest::ReadBytes(scratch / "someapp/drive_c"), "not a folder");
}

TEST(DrivePaths, EnsureSystemFolderFailsWhereItMayNotWrite) {
    rttest::ScratchFolder scratch;
    // Mode 0555 takes away the right to make entries in the folder, even from its owner.
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0555), 0);
    // The change of user and the new environment value stay in the child, so later tests run as
    // before. The string the lambda returns arrives as r.text.
    const rttest::ChildOutcome r = rttest::InChild([&] {
        rttest::BecomeOrdinaryUser();
        // Tries the restriction itself first. If this mkdir works, the mode bits do not bind this
        // user and the real check would mean nothing, so the test is skipped.
        if (::mkdir((scratch / "probe").c_str(), 0700) == 0) return std::string("bypass");
        ::setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
        // The explicit std::string is needed because all returns of a lambda with a deduced type
        // must have the same type.
        return std::string(rt::EnsureSystemFolder() ? "true" : "false");
    });
    if (r.text == "bypass") GTEST_SKIP() << "this user writes into a read-only folder";
    EXPECT_EQ(r.text, "false");
    // A failed call must leave nothing behind, not even the first folder of the chain.
    EXPECT_TRUE(rttest::Entries(scratch.path()).empty());
}

}  // namespace

// The catalogue of copies: what it keeps, and how it steps aside when it
// cannot be trusted, never losing a file.
#include "TempDir.h"
#include "backup/CopyCatalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sqlite3.h>

namespace {

namespace fs = std::filesystem;

TEST(CopyCatalogue, KeepsRecordsByCopyPath)
{
    TempDir dir;
    CopyRecord a{"Band/同じ曲名.mp3", "ipod:8K5331DCTXL", "iPod_Control/Music/F12/ABCD.mp3", 4400000000, -5, 1765800000123456789, 0xfedcba9876543210, 1765800000};
    CopyRecord b{std::string("bad\xff/name.mp3"), "path:/", std::string("m\x80/x.mp3"), 0, 0, 0, 0, 0};
    {
        CopyCatalogue catalogue;
        ASSERT_TRUE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadWrite)) << catalogue.Problem();
        EXPECT_FALSE(catalogue.Find(a.copy));
        catalogue.Keep({a, b});
        a.checksum = 1; // kept again under its path: replaced
        catalogue.Keep({a});
    }
    CopyCatalogue catalogue;
    ASSERT_TRUE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadOnly));
    const std::vector<CopyRecord> all = catalogue.All();
    ASSERT_EQ(all.size(), 2u);
    const std::optional<CopyRecord> found = catalogue.Find(a.copy);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->volume, a.volume);
    EXPECT_EQ(found->source, a.source);
    EXPECT_EQ(found->size, a.size);
    EXPECT_EQ(found->sourceTime, a.sourceTime);
    EXPECT_EQ(found->copyTime, a.copyTime);
    EXPECT_EQ(found->checksum, 1u);
    EXPECT_EQ(catalogue.Find(b.copy)->source, b.source);
    EXPECT_TRUE(catalogue.Problem().empty());
}

TEST(CopyCatalogue, ReadOnlyMakesNothingAndAForeignDatabaseIsSetAside)
{
    TempDir dir;
    CopyCatalogue catalogue;
    EXPECT_TRUE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadOnly));
    EXPECT_FALSE(catalogue.Find("x.mp3"));
    EXPECT_TRUE(NamesIn(dir.Path()).empty());

    // Another program's database under the name: kept, beside a new one.
    const std::string path = dir.Path() + "/" + kCatalogueName;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE notes (text); INSERT INTO notes VALUES ('mine')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    const auto bytes = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes(path);
    EXPECT_FALSE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadOnly));
    EXPECT_FALSE(catalogue.Problem().empty());
    EXPECT_EQ(NamesIn(dir.Path()).size(), 1u);

    ASSERT_TRUE(catalogue.Open(dir.Path(), CopyCatalogue::Access::ReadWrite));
    EXPECT_NE(catalogue.Problem().find("壊れていたので"), std::string::npos) << catalogue.Problem();
    const std::vector<std::string> names = NamesIn(dir.Path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], kCatalogueName);
    EXPECT_TRUE(names[1].starts_with(std::string(kCatalogueName) + ".damaged-")) << names[1];
    EXPECT_EQ(bytes(dir.Path() + "/" + names[1]), before);
    catalogue.Keep({{"a.mp3", "v", "s", 1, 2, 3, 4, 5}});
    EXPECT_TRUE(catalogue.Find("a.mp3"));
}

} // namespace

#include "app/FileBaseName.h"

#include <gtest/gtest.h>

TEST(FileBaseName, DropsDirectoryAndExtension) {
    const std::pair<const char*, const char*> rows[] = {
        {"D:\\Tours\\hall.vrlpano", "hall"},
        {"D:\\Tours\\a.b.vrlpano", "a.b"},
        {"D:\\Tours.old\\hall", "hall"}, // the only dot is in a directory name
        {"D:\\Tours\\", ""},
        {".vrlpano", ""},
        {"C:hall.vrlpano", "hall"},
        {"hall", "hall"},
        {"", ""},
        // This platform's own separator.
        {"/home/anna/Tours/hall.vrlpano", "hall"},
        {"/home/anna/tours.2024/hall", "hall"},
        {"/usr/bin/vrlpano", "vrlpano"},
        {"./my-viewer", "my-viewer"},
        {"/tmp/", ""},
    };
    for (const auto& [path, name] : rows) {
        EXPECT_EQ(FileBaseName(path), name) << path;
    }
}

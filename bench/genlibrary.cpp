// tunoka_genlibrary: a large music library for measuring the service's index, made of copies of
// the demo songs under new tag values.
//
//   tunoka_genlibrary DEMO_LIBRARY OUT_FOLDER COUNT
//
// Writes COUNT songs as OUT_FOLDER/singer NNN/song NNNNN.mp3, twenty to a folder, each a copy of
// one of the demo library's MP3 files with its own title, singer and album.
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int SongsPerFolder = 20;

std::string numbered(const char* format, int number)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, number);
    return buffer;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: tunoka_genlibrary DEMO_LIBRARY OUT_FOLDER COUNT\n");
        return 2;
    }
    std::vector<fs::path> sources;
    for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
        if (entry.is_regular_file() && entry.path().extension() == ".mp3")
            sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    const int count = std::atoi(argv[3]);
    if (sources.empty() || count <= 0) {
        std::fprintf(stderr, "tunoka_genlibrary: no MP3 files in %s, or no count\n", argv[1]);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const int folder = i / SongsPerFolder;
        const fs::path dir = fs::path(argv[2]) / numbered("singer %03d", folder);
        fs::create_directories(dir);
        const fs::path song = dir / numbered("song %05d.mp3", i);
        fs::copy_file(sources[static_cast<size_t>(i) % sources.size()], song,
                      fs::copy_options::overwrite_existing);
        TagLib::FileRef file(song.c_str());
        if (file.isNull() || !file.tag()) {
            std::fprintf(stderr, "tunoka_genlibrary: cannot tag %s\n", song.c_str());
            return 1;
        }
        file.tag()->setTitle(TagLib::String(numbered("晨星之歌 %05d", i), TagLib::String::UTF8));
        file.tag()->setArtist(TagLib::String(numbered("歌手 %03d", folder), TagLib::String::UTF8));
        file.tag()->setAlbum(TagLib::String(numbered("专辑 %03d", folder % 50), TagLib::String::UTF8));
        file.save();
    }
    std::printf("%d songs in %s\n", count, argv[2]);
    return 0;
}

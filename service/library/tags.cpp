#include "service/library/tags.h"

#include "service/library/tagtext.h"
#include "service/text/text.h"

#include <algorithm>
#include <apetag.h>
#include <asffile.h>
#include <asftag.h>
#include <audioproperties.h>
#include <fileref.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tag.h>
#include <textidentificationframe.h>

namespace tnk::service {

namespace {

using TagLib::String;

// The length of an ID3v1 text field; writers cut longer texts there, also inside a character.
constexpr size_t Id3v1FieldBytes = 30;

enum class Field
{
    Title,
    Artist,
    Album,
};

String plainField(const TagLib::Tag& tag, Field field)
{
    switch (field) {
    case Field::Title:
        return tag.title();
    case Field::Artist:
        return tag.artist();
    case Field::Album:
        return tag.album();
    }
    return {};
}

const char* id3v2FrameId(Field field)
{
    switch (field) {
    case Field::Title:
        return "TIT2";
    case Field::Artist:
        return "TPE1";
    case Field::Album:
        return "TALB";
    }
    return "";
}

std::string utf8(const String& text)
{
    return text.to8Bit(true);
}

// Latin-1 text (TagLib's reading) by its bytes.
std::string byBytes(const String& latin1)
{
    return latin1TagText(latin1.to8Bit(false));
}

// The first frame's text, by its bytes when the frame declares Latin-1.
std::string id3v2Field(const TagLib::ID3v2::Tag& tag, Field field)
{
    const TagLib::ID3v2::FrameList& frames = tag.frameList(id3v2FrameId(field));
    if (frames.isEmpty())
        return {};
    const auto* frame = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frames.front());
    if (frame && frame->textEncoding() == String::Latin1)
        return byBytes(frame->toString());
    return utf8(frames.front()->toString());
}

std::string id3v1Field(const TagLib::ID3v1::Tag& tag, Field field)
{
    const std::string bytes = plainField(tag, field).to8Bit(false);
    // A full field may end in the first byte of a cut GBK character.
    if (bytes.size() == Id3v1FieldBytes && !isGb18030TagText(bytes)) {
        const std::string_view whole(bytes.data(), bytes.size() - 1);
        if (isGb18030TagText(whole))
            return fromGb18030(whole);
    }
    return latin1TagText(bytes);
}

// As TagLib's own union of an MPEG file's tags: the first of ID3v2, APE and ID3v1 that holds the
// field.
std::string mpegField(TagLib::MPEG::File& file, Field field)
{
    std::string text;
    if (file.hasID3v2Tag())
        text = id3v2Field(*file.ID3v2Tag(), field);
    if (text.empty() && file.hasAPETag())
        text = utf8(plainField(*file.APETag(), field));
    if (text.empty() && file.hasID3v1Tag())
        text = id3v1Field(*file.ID3v1Tag(), field);
    return text;
}

// ASF strings are UTF-16; one whose units all fit a byte may be GBK written as ANSI, a unit a byte.
std::string asfField(const TagLib::ASF::Tag& tag, Field field)
{
    const String text = plainField(tag, field);
    return text.isLatin1() ? byBytes(text) : utf8(text);
}

} // namespace

SongTags readSongTags(const std::string& path)
{
    SongTags tags;
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    if (ref.isNull())
        return tags;
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file());
    auto* asf = dynamic_cast<TagLib::ASF::File*>(ref.file());
    const TagLib::Tag* tag = ref.tag();
    auto read = [&](Field field) -> std::string {
        if (mpeg)
            return mpegField(*mpeg, field);
        if (asf && asf->tag())
            return asfField(*asf->tag(), field);
        return tag ? utf8(plainField(*tag, field)) : std::string();
    };
    tags.title = read(Field::Title);
    tags.artist = read(Field::Artist);
    tags.album = read(Field::Album);
    if (const TagLib::AudioProperties* properties = ref.audioProperties())
        tags.durationSeconds = std::max(0, properties->lengthInSeconds());
    return tags;
}

} // namespace tnk::service

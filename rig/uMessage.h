// The message texts of the user interface: one file ("message.u.txt") with a
// section per language, looked up by key with a fallback to the locale
// identifier's section and then to "root".
#pragma once

#include "uMisc.h"

#include <array>
#include <string>
#include <string_view>

// Every key the program asks for; the shipped message file carries each of
// them in "root" and in every language section.
inline constexpr std::array<std::u16string_view, 21> kMessageKeys = {
    u"project.change",        u"project.clear",         u"project.checkversion",
    u"project.framerate",     u"info.addkey",           u"error.paste.animtype",
    u"error.paste.layertype", u"error.paste.keytype",   u"error.exportsize",
    u"error.exportempty",     u"error.exportoutput",    u"export.opendirectory",
    u"test.clear",            u"input.clear",           u"input.preset.overwrite",
    u"input.preset.delete",   u"error.fileexists",      u"error.load",
    u"error.project.load",    u"error.save",            u"project.recovery",
};

// Shown (not logged) when the file has no byte-order mark.
inline constexpr std::u16string_view kMessageNoBomText =
    u"locale file not found BOM. garbled characters on other location.";
// Prefix of the key-based boxes when a key has no text.
inline constexpr std::u16string_view kMessageNotFoundText = u"message text not found : ";

// Reads the file and rebuilds the message table. False when the file cannot be
// read or its text cannot be decoded; the table is then empty.
bool LoadMessageFile(const std::string& filename);

// The text for `key` in the user's language, or "". With `breaks`, every "[n]"
// and "%%%n" (any letter case) becomes line feed + carriage return.
std::u16string GetMessageText(std::u16string_view key, bool breaks);

// The table built by the last load, for inspection.
const TSectionStringList& MessageTable();

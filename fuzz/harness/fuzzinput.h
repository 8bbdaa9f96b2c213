#pragma once

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>

namespace tnk::fuzz {

// A fuzz input as text lines ahead of a body: the first `count` lines (each up to a line feed,
// a trailing CR dropped) set the reader's parameters, and the rest is the outside input itself.
// Missing lines are empty. Seeds stay readable and the fuzzer can change either part.
struct HeadedInput
{
    QList<QByteArray> lines;
    QByteArray body;
};

HeadedInput splitHeadLines(const std::uint8_t* data, std::size_t size, int count);

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Ends the run as a finding: libFuzzer keeps the input that got here.
[[noreturn]] void fail(const char* what);

} // namespace tnk::fuzz

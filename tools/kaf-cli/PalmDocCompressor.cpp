/*
 * Packs a buffer into codes whose first byte tells their kind: 1 to 8 counts the raw bytes that
 * follow, 0x80 to 0xBF starts a two-byte copy of earlier text, 0xC0 and up is a space joined with
 * the character after it, and the rest stand for themselves. Compression runs greedily from left
 * to right, looking for the longest earlier match before it records the current place. Each call
 * starts with no history, so its output expands on its own.
 */
#include "PalmDocCompressor.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kaf {

namespace {

// A copy code has 11 bits for the distance and 3 for the length less MIN_MATCH, hence the limits
// 2047 and 10.
constexpr int MAX_DISTANCE = 2047;
constexpr int MIN_MATCH = 3;
constexpr int MAX_MATCH = 10;
constexpr int MAX_RUN = 8;
// How many earlier places with the same three bytes are tried: enough for novels' repeated phrases, bounded so
// that a record of one repeated byte stays linear.
constexpr int MAX_CANDIDATES = 24;
constexpr int HASH_BITS = 12;

// Different triples can share a hash; longest compares the bytes themselves, so a collision costs
// a try, not a wrong match.
int hash3(const unsigned char* p) {
    return ((p[0] << 8) ^ (p[1] << 4) ^ p[2]) & ((1 << HASH_BITS) - 1);
}

bool needs_escape(unsigned char c) {
    return (c >= 0x01 && c <= 0x08) || c >= 0x80;
}

// Earlier places of each three-byte hash, newest first, as chains through `previous`.
class MatchFinder {
public:
    MatchFinder(const unsigned char* data, int size) : data_(data), size_(size), previous_(size > 0 ? size : 1) {
        // With all bits set each int is -1, the end of a chain.
        std::memset(head_, 0xFF, sizeof head_);
    }

    // Places must come in rising order and once each: the search stops at the first one too far
    // back, and a place inserted twice would link to itself.
    void insert(int position) {
        if (position + MIN_MATCH > size_)
            return;
        const int h = hash3(data_ + position);
        previous_[position] = head_[h];
        head_[h] = position;
    }

    struct Match {
        int length = 0;
        int distance = 0;
    };

    // Must run before position is inserted, or it would find itself at distance 0. Length 0 means
    // that no match is worth a code.
    Match longest(int position) const {
        Match best;
        if (position + MIN_MATCH > size_)
            return best;
        const int limit = std::min(MAX_MATCH, size_ - position);
        int candidate = head_[hash3(data_ + position)];
        for (int tries = 0; candidate >= 0 && tries < MAX_CANDIDATES; ++tries) {
            const int distance = position - candidate;
            if (distance > MAX_DISTANCE)
                break;
            int length = 0;
            while (length < limit && data_[candidate + length] == data_[position + length])
                ++length;
            if (length > best.length) {
                best = {length, distance};
                if (length == limit)
                    break;
            }
            candidate = previous_[candidate];
        }
        if (best.length < MIN_MATCH)
            best = {};
        return best;
    }

private:
    const unsigned char* data_;
    int size_;
    int head_[1 << HASH_BITS];
    std::vector<int> previous_;
};

} // namespace

QByteArray PalmDocCompressor::compress(const char* raw, int size) {
    const auto* data = reinterpret_cast<const unsigned char*>(raw);
    QByteArray out;
    out.reserve(size + size / 8 + 16);
    MatchFinder finder(data, size);
    char run[MAX_RUN];
    int run_length = 0;
    const auto flush_run = [&] {
        if (run_length == 0)
            return;
        out.append(static_cast<char>(run_length));
        out.append(run, run_length);
        run_length = 0;
    };

    int i = 0;
    while (i < size) {
        const MatchFinder::Match match = finder.longest(i);
        if (match.length > 0) {
            flush_run();
            // Distance 5 and length 4 give 0x8029, written as 0x80 and 0x29.
            const int pair = 0x8000 | (match.distance << 3) | (match.length - MIN_MATCH);
            out.append(static_cast<char>(pair >> 8));
            out.append(static_cast<char>(pair & 0xFF));
            // Places inside the copied text are recorded too, so that later matches can start at
            // them.
            for (int k = 0; k < match.length; ++k)
                finder.insert(i + k);
            i += match.length;
            continue;
        }
        const unsigned char c = data[i];
        // A space and "a" (0x61) become the one byte 0xE1; the limits on the second character keep
        // the result within 0xC0 to 0xFF.
        if (c == ' ' && i + 1 < size && data[i + 1] >= 0x40 && data[i + 1] <= 0x7F) {
            flush_run();
            out.append(static_cast<char>(data[i + 1] ^ 0x80));
            finder.insert(i);
            finder.insert(i + 1);
            i += 2;
            continue;
        }
        // Inside an open run any byte costs one byte, and keeping the run open saves the next count byte.
        if (needs_escape(c) || run_length > 0) {
            run[run_length++] = static_cast<char>(c);
            if (run_length == MAX_RUN)
                flush_run();
        } else {
            flush_run();
            out.append(static_cast<char>(c));
        }
        finder.insert(i);
        ++i;
    }
    flush_run();
    return out;
}

// Input that is cut off or damaged raises no error: the caller gets what was decoded up to there.
QByteArray PalmDocCompressor::decompress(const QByteArray& data) {
    QByteArray out;
    out.reserve(4096);
    const int size = data.size();
    for (int i = 0; i < size;) {
        const auto c = static_cast<unsigned char>(data[i++]);
        if (c >= 0x01 && c <= 0x08) {
            const int count = std::min<int>(c, size - i);
            out.append(data.constData() + i, count);
            i += count;
        } else if (c < 0x80) {
            out.append(static_cast<char>(c));
        } else if (c >= 0xC0) {
            out.append(' ');
            out.append(static_cast<char>(c ^ 0x80));
        } else {
            if (i >= size)
                break;
            const int pair = (c << 8) | static_cast<unsigned char>(data[i++]);
            const int distance = (pair & 0x3FFF) >> 3;
            const int length = (pair & 7) + MIN_MATCH;
            if (distance == 0 || distance > out.size())
                break; // a copy from before the record's start: the record is damaged
            // Copied byte by byte because the source may run into the bytes being written:
            // distance 1 and length 5 repeat the last byte five times.
            for (int k = 0; k < length; ++k)
                out.append(out[out.size() - distance]);
        }
    }
    return out;
}

} // namespace kaf

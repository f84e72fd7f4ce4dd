#include "TrailingSequences.h"

#include "BinaryBuffer.h"

#include <algorithm>
#include <map>
#include <optional>

namespace kaf {

namespace {

// The flags of a sequence, in its number's low bits.
constexpr quint32 SPANS = 0b0001;        // the last entry of the level goes on past the record
constexpr quint32 FIRST = 0b0010;        // the record's first sequence, followed by the TBS type
constexpr quint32 RUN = 0b0100;          // several entries of one level, followed by their count
constexpr quint32 LATER_STRAND = 0b1000; // a strand after the first, indexed back from the strand before
// The TBS type that readers expect, and the older one used when a later strand starts past the one before it.
constexpr quint32 TBS_TYPE = 8;
constexpr quint32 OLD_TBS_TYPE = 5;

enum class Action { Starts, Completes, Ends, Spans };

// An entry seen from one record.
struct Touch {
    const TocSpan* entry = nullptr;
    Action action = Action::Completes;
};

Action action_in(const TocSpan& entry, qint64 record_start, qint64 record_length) {
    const qint64 start = static_cast<qint64>(entry.start) - record_start;
    const qint64 end = start + entry.length;
    if (start < 0)
        return end > record_length ? Action::Spans : Action::Ends;
    return end > record_length ? Action::Starts : Action::Completes;
}

// A strand: its levels in the order they were met, each with its entries.
using Strand = std::vector<std::pair<int, std::vector<Touch>>>;

// Takes parent's first child and on down, or else the run of siblings after parent (and the children of the last
// sibling that has some), out of `left`.
void populate_strand(const Touch& parent, std::vector<Touch>& left, std::vector<Touch>& strand) {
    strand.push_back(parent);
    const auto child_of = [](int index) { return [index](const Touch& t) { return t.entry->parent == index; }; };
    const auto child = std::find_if(left.begin(), left.end(), child_of(parent.entry->index));
    if (child != left.end()) {
        const Touch next = *child;
        left.erase(child);
        populate_strand(next, left, strand);
        return;
    }
    int current = parent.entry->index;
    for (std::size_t i = 0; i < left.size();) {
        const Touch entry = left[i];
        if (entry.entry->depth != parent.entry->depth || entry.entry->parent != parent.entry->parent ||
            entry.entry->index != current + 1) {
            ++i;
            continue;
        }
        ++current;
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
        if (std::any_of(left.begin(), left.end(), child_of(entry.entry->index))) {
            populate_strand(entry, left, strand);
            return;
        }
        strand.push_back(entry);
    }
}

std::vector<Strand> separate_strands(std::vector<Touch> touches) {
    std::vector<Strand> strands;
    while (!touches.empty()) {
        const Touch top = touches.front();
        touches.erase(touches.begin());
        std::vector<Touch> members;
        populate_strand(top, touches, members);
        Strand strand;
        for (const Touch& member : members) {
            auto level = std::find_if(strand.begin(), strand.end(),
                                      [&member](const auto& l) { return l.first == member.entry->depth; });
            if (level == strand.end()) {
                strand.emplace_back(member.entry->depth, std::vector<Touch>{});
                level = strand.end() - 1;
            }
            level->second.push_back(member);
        }
        strands.push_back(std::move(strand));
    }
    return strands;
}

struct Sequence {
    qint64 value = 0;
    std::map<quint32, quint32> extra; // flag, its number (none for LATER_STRAND)
};

// The sequences of one record; nothing when a later strand would need a negative index under TBS_TYPE.
std::optional<std::vector<Sequence>> encode_strands(const std::vector<Strand>& strands, quint32 tbs_type) {
    std::vector<Sequence> out;
    const TocSpan* first_entry = strands.empty() ? nullptr : strands.front().front().second.front().entry;
    int last_index = 0;
    for (const Strand& strand : strands) {
        std::vector<Sequence> strand_sequences;
        for (const auto& [depth, entries] : strand) {
            Sequence sequence;
            if (entries.back().action == Action::Spans)
                sequence.extra[SPANS] = 0;
            if (entries.front().entry == first_entry)
                sequence.extra[FIRST] = tbs_type;
            if (entries.size() > 1)
                sequence.extra[RUN] = static_cast<quint32>(entries.size());
            const TocSpan& head = *entries.front().entry;
            sequence.value = head.index - std::max(head.parent, 0);
            if (!out.empty() && strand_sequences.empty()) {
                sequence.value = last_index - head.index;
                if (sequence.value < 0) {
                    if (tbs_type != OLD_TBS_TYPE)
                        return std::nullopt;
                    sequence.value = -sequence.value;
                } else {
                    sequence.extra[LATER_STRAND] = 0;
                }
            }
            last_index = entries.back().entry->index;
            strand_sequences.push_back(std::move(sequence));
        }
        // Of consecutive levels that span the record, only the last says so.
        for (std::size_t i = 0; i + 1 < strand_sequences.size(); ++i) {
            if (strand_sequences[i].extra.count(SPANS) && strand_sequences[i + 1].extra.count(SPANS))
                strand_sequences[i].extra.erase(SPANS);
        }
        out.insert(out.end(), strand_sequences.begin(), strand_sequences.end());
    }
    return out;
}

// The first sequence keeps three flag bits (it is never a later strand), the others four.
QByteArray sequence_bytes(const std::vector<Sequence>& sequences) {
    QByteArray out;
    int flag_bits = 3;
    for (const Sequence& sequence : sequences) {
        quint32 flags = 0;
        for (const auto& [flag, number] : sequence.extra)
            flags |= flag;
        put_varint(out, (static_cast<quint32>(sequence.value) << flag_bits) | (flags & ((1U << flag_bits) - 1)));
        if (sequence.extra.count(FIRST))
            put_varint(out, sequence.extra.at(FIRST));
        if (sequence.extra.count(RUN))
            put_u8(out, sequence.extra.at(RUN));
        if (sequence.extra.count(SPANS))
            put_varint(out, sequence.extra.at(SPANS));
        flag_bits = 4;
    }
    return out;
}

// The entries that touch each record, in order of their start, found in one sweep over records and entries.
std::vector<std::vector<Touch>> touches_by_record(const std::vector<TocSpan>& entries,
                                                  const std::vector<quint32>& record_lengths) {
    std::vector<const TocSpan*> by_start;
    by_start.reserve(entries.size());
    for (const TocSpan& entry : entries)
        by_start.push_back(&entry);
    std::stable_sort(by_start.begin(), by_start.end(),
                     [](const TocSpan* a, const TocSpan* b) { return a->start < b->start; });
    std::vector<std::vector<Touch>> touches(record_lengths.size());
    std::vector<const TocSpan*> live; // started before the record's end, in order of their start
    std::size_t next = 0;
    qint64 record_start = 0;
    for (std::size_t r = 0; r < record_lengths.size(); ++r) {
        const qint64 record_end = record_start + record_lengths[r];
        while (next < by_start.size() && by_start[next]->start < record_end)
            live.push_back(by_start[next++]);
        live.erase(std::remove_if(live.begin(), live.end(),
                                  [record_start](const TocSpan* e) {
                                      return static_cast<qint64>(e->start) + e->length <= record_start;
                                  }),
                   live.end());
        for (const TocSpan* entry : live)
            touches[r].push_back({entry, action_in(*entry, record_start, record_lengths[r])});
        record_start = record_end;
    }
    return touches;
}

} // namespace

std::vector<QByteArray> trailing_sequences(const std::vector<TocSpan>& entries,
                                           const std::vector<quint32>& record_lengths) {
    std::vector<std::vector<Strand>> strands;
    for (std::vector<Touch>& touches : touches_by_record(entries, record_lengths))
        strands.push_back(separate_strands(std::move(touches)));
    // One record that needs the older type puts the whole book in it.
    std::vector<std::vector<Sequence>> sequences;
    for (const quint32 type : {TBS_TYPE, OLD_TBS_TYPE}) {
        sequences.clear();
        for (const std::vector<Strand>& record : strands) {
            std::optional<std::vector<Sequence>> encoded = encode_strands(record, type);
            if (!encoded)
                break;
            sequences.push_back(std::move(*encoded));
        }
        if (sequences.size() == strands.size())
            break;
    }
    std::vector<QByteArray> out;
    out.reserve(sequences.size());
    for (const std::vector<Sequence>& record : sequences) {
        QByteArray bytes = sequence_bytes(record);
        put_trailing_size(bytes);
        out.push_back(std::move(bytes));
    }
    return out;
}

} // namespace kaf

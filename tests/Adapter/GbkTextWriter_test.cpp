#include "Adapter/GbkTextWriter.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// "星河" in GBK is D0 C7 BA D3.
const QByteArray kStarRiver("\xD0\xC7\xBA\xD3", 4);

QByteArray write_in_pieces(const QByteArray& body, int piece_size) {
    GbkTextWriter writer;
    QByteArray written;
    for (int at = 0; at < body.size(); at += piece_size)
        written += writer.piece(body.constData() + at, qMin(piece_size, body.size() - at));
    return written + writer.finish();
}

struct GbkCase {
    const char* name;
    QByteArray body;
    int piece_size;
    QByteArray written;
};

TEST(GbkTextWriter, KeepsCharactersWholeAcrossPiecesAndDropsWhatIsNotGbk) {
    const QList<GbkCase> cases = {
        {"whole", "ab" + kStarRiver, 1024, "ab" + kStarRiver},
        {"split inside a character", "a" + kStarRiver + "b", 2, "a" + kStarRiver + "b"},
        {"one byte at a time", kStarRiver + kStarRiver, 1, kStarRiver + kStarRiver},
        {"stray bytes dropped", QByteArray("x\xFFy\xFFz", 5), 1024, "xyz"},
        {"a lead byte cut off at the end", "ok" + kStarRiver.left(1), 1024, "ok"},
        {"a lead byte followed by no trail byte", QByteArray("\xD0 ", 2), 1, " "},
    };
    for (const GbkCase& c : cases)
        EXPECT_EQ(write_in_pieces(c.body, c.piece_size), c.written) << c.name;
}

} // namespace

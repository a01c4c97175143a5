// Painting the list rows of the view kit: 1,000 conversation rows and 1,000 transcript bubbles,
// each sized and painted as a list delegate does, into an image (offscreen, DejaVu Sans).
#include "bench_rig.h"
#include "kit/components.h"
#include "kit/date_texts.h"

#include <QImage>
#include <QPainter>

namespace {

// The lists are built to this length and both `time_per_row` counters divide by it, so changing it
// changes the time per iteration but keeps the per-row figure comparable.
constexpr int rows = 1000;

// Names cycle by 6 and previews by 5, so a pairing returns only after 30 rows; the row number
// appended keeps each name distinct.
QList<ConversationSidebarRow::Data> conversations()
{
    static const char *names[] = {"Benoît Lafleur", "Équipe des ventes", "+1 514 555 0199",
                                  "Zoë Gagnon",     "Marc-André Côté",   "Support technique"};
    static const char *previews[] = {"On se voit demain à 9 h ?",
                                     "Le rapport trimestriel est prêt, je l'envoie dès que la "
                                     "réunion est terminée. Merci à tous pour votre aide !",
                                     "Votre rendez-vous est confirmé.", "👍",
                                     "Peux-tu me rappeler quand tu as un moment ?"};
    QList<ConversationSidebarRow::Data> result;
    for (int i = 0; i < rows; ++i) {
        // Row 9 gets "+1 514 555 01999" (name 3 is "Zoë Gagnon", so it reads "Zoë Gagnon9"),
        // preview 4 and the stamp of 3 May.
        result.append({QString::fromUtf8(names[i % 6]) + QString::number(i),
                       QString::fromUtf8(previews[i % 5]),
                       messageStamp(QStringLiteral("2024-05-0%1T14:05:09Z").arg(1 + i % 7),
                                    QDateTime(QDate(2024, 5, 1), QTime(18, 0), Qt::UTC),
                                    QStringLiteral("fr_CA"), QTimeZone("America/Toronto")),
                       i % 3 == 0, i == 5, std::nullopt});
    }
    return result;
}

// The texts run from one word to several lines, so that sizing meets both short and wrapped
// bubbles.
QStringList bodies()
{
    static const char *texts[] = {
        "Salut !", "Oui, jusqu'à 17 h. Passe quand tu veux, je serai dans la salle de réunion.",
        "Parfait, merci beaucoup 🙂",
        "Je t'envoie le document ce soir ; il manque encore deux tableaux et la conclusion, mais "
        "l'essentiel est là. Dis-moi si quelque chose ne va pas.",
        "D'accord"};
    QStringList result;
    for (int i = 0; i < rows; ++i)
        result << QString::fromUtf8(texts[i % 5]);
    return result;
}

void conversationRows(benchmark::State &state)
{
    const QList<ConversationSidebarRow::Data> data = conversations();
    const QPalette palette;
    // Every row is painted at the top of this one image, over the row before; anything below 120
    // pixels is clipped.
    QImage image(320, 120, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Opened once per iteration, so its set-up and end are timed too, spread over the 1,000
        // rows.
        QPainter painter(&image);
        for (const ConversationSidebarRow::Data &row : data) {
            // Measured inside the timed loop, since layout is part of a row's cost.
            const int height = ConversationSidebarRow::heightForWidth(320, row);
            ConversationSidebarRow::paint(&painter, QRect(0, 0, 320, height), palette, row);
        }
    }
    // Inverted, the rate becomes seconds per row: an iteration of 20 ms gives 20 µs.
    state.counters["time_per_row"] = benchmark::Counter(
        rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(conversationRows)->Unit(benchmark::kMillisecond);

void transcriptBubbles(benchmark::State &state)
{
    const QStringList texts = bodies();
    const QPalette palette;
    // 520 leaves a 12-pixel margin on each side of the 496-pixel bubble area.
    QImage image(520, 300, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        for (int i = 0; i < rows; ++i) {
            const QString &text = texts.at(i);
            const int height = TranscriptBubble::bubbleSize(496, text).height();
            // Five texts against two flag values: text 0 is painted with 0 at row 0 and with 1 at
            // row 5, so each text gets both.
            TranscriptBubble::paint(&painter, QRect(12, 0, 496, height), palette, text, i % 2);
        }
    }
    state.counters["time_per_row"] = benchmark::Counter(
        rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(transcriptBubbles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return BenchRig::runWindowed(argc, argv);
}

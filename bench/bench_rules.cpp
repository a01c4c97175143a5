/*
 * Times the search, redaction and date rules on fixed in-memory input, with no file, network or
 * window involved. The search and redaction cases hand their input to a helper that holds the
 * timed loop, while the date cases loop themselves. Results go through DoNotOptimize so the
 * compiler cannot drop the calls that made them.
 */
#include "rules/date_rules.h"
#include "rules/directory_rules.h"
#include "rules/redactor.h"

#include <benchmark/benchmark.h>

#include <QList>
#include <QString>

namespace {

struct Entry {
    QString name;
    QString number;
};

QList<Entry> directory(int count)
{
    static const char *first[] = {"Jean", "Éric", "Hélène", "Marc", "Zoë", "François", "Amélie"};
    static const char *last[] = {"Tremblay", "Gagnon", "Roy", "Côté", "Bouchard", "Gauthier"};
    QList<Entry> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The first name changes with each row and the last name every 7 rows; the row number
        // keeps names distinct. Row 15 is Éric Roy15 with (514) 555-0015.
        rows.append({QString::fromUtf8(first[i % 7]) + QLatin1Char(' ') +
                         QString::fromUtf8(last[(i / 7) % 6]) + QString::number(i),
                     QStringLiteral("(514) 555-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))});
    }
    return rows;
}

void searchDirectory(benchmark::State &state, const char *query)
{
    const QList<Entry> rows = directory(static_cast<int>(state.range(0)));
    const QString typed = QString::fromUtf8(query);
    for (auto _ : state) {
        int found = 0;
        for (const Entry &row : rows)
            found += DirectorySearch::matches(typed, row.name, row.number) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    // Each iteration walks the whole list, so the rate is in rows: 10 iterations over 5000 rows
    // count as 50000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DirectorySearchName(benchmark::State &state)
{
    // Typed without capitals or accents, while the rows hold names such as Hélène Côté.
    searchDirectory(state, "helene cot");
}
BENCHMARK(BM_DirectorySearchName)->Arg(5000);

void BM_DirectorySearchNumber(benchmark::State &state)
{
    // Punctuated unlike the rows, which write these digits as (514) 555-12 and two more.
    searchDirectory(state, "514-555-12");
}
BENCHMARK(BM_DirectorySearchNumber)->Arg(5000);

void redactLine(benchmark::State &state, const QString &line)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Redactor::redact(line));
    // QString holds UTF-16, two bytes per code unit, so a line of 100 units counts as 200 bytes.
    state.SetBytesProcessed(state.iterations() * line.size() * 2);
}

void BM_RedactPlainLine(benchmark::State &state)
{
    redactLine(state, QStringLiteral("sip: call 7f3a2c@10.0.0.2 state changed from ringing to "
                                     "active, media secure, codec PCMU/8000, 2 calls live"));
}
BENCHMARK(BM_RedactPlainLine);

void BM_RedactSipMessage(benchmark::State &state)
{
    redactLine(state,
               QStringLiteral(
                   "INVITE sip:100@pbx.example SIP/2.0\r\nVia: SIP/2.0/TLS 10.0.0.2:5061;branch="
                   "z9hG4bK776asdhds\r\nMax-Forwards: 70\r\nTo: <sip:100@pbx.example>\r\nFrom: "
                   "\"Jean\" <sip:201@pbx.example>;tag=1928301774\r\nCall-ID: a84b4c76e66710\r\n"
                   "CSeq: 314159 INVITE\r\nProxy-Authorization: Digest username=\"201\", "
                   "realm=\"pbx\", nonce=\"5f2a9c\", uri=\"sip:100@pbx.example\", "
                   "response=\"9a8b7c6d5e\"\r\nContent-Type: application/sdp\r\n\r\nv=0\r\n"
                   "o=- 1 1 IN IP4 10.0.0.2\r\ns=-\r\nc=IN IP4 10.0.0.2\r\nt=0 0\r\nm=audio 4000 "
                   "RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgew"
                   "kyMjA7fQp9CnVubGVz|2^20|1:4\r\na=rtpmap:0 PCMU/8000\r\n"));
}
BENCHMARK(BM_RedactSipMessage);

void BM_RelativeDate(benchmark::State &state)
{
    const QDateTime now =
        QDateTime::fromString(QStringLiteral("2024-12-14T15:00:00Z"), Qt::ISODate);
    const QTimeZone zone("America/Toronto");
    int day = 0;
    for (auto _ : state) {
        // Cycles through 0 to 4 days before now, 14 back to 10 December, so the average covers
        // several distances.
        benchmark::DoNotOptimize(
            DateDisplay::relative(now.addDays(-(day++ % 5)), now, QStringLiteral("fr"), zone));
    }
}
BENCHMARK(BM_RelativeDate);

void BM_ParseISO(benchmark::State &state)
{
    // One text has milliseconds and a UTC mark, the other neither; taking them in turn averages
    // both forms.
    const QString texts[] = {QStringLiteral("2024-06-01T12:34:56.789Z"),
                             QStringLiteral("2024-07-15T09:30:00")};
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(DateDisplay::parseISO(texts[i++ % 2]));
}
BENCHMARK(BM_ParseISO);

} // namespace

BENCHMARK_MAIN();

// The SMS thread screen with 500 messages: opening a conversation until its first paint (rows
// built, sized, laid out at the end and painted), and scrolling it from top to bottom one wheel
// step at a time (offscreen, DejaVu Sans); and one incoming SMS on the open conversation.
#include "app/app_harness.h"
#include "app/messages_rig.h"
#include "bench_rig.h"
#include "fake_file_picker.h"
#include "kit/transcript_list.h"
#include "messages/message_thread_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMetaMethod>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace {

constexpr int messageCount = 500;

QList<SMSMessage> thread(const QString &contact)
{
    static const char *texts[] = {
        "Salut !", "Oui, jusqu'à 17 h. Passe quand tu veux, je serai dans la salle de réunion.",
        "Parfait, merci beaucoup 🙂",
        "Je t'envoie le document ce soir ; il manque encore deux tableaux et la conclusion, mais "
        "l'essentiel est là. Dis-moi si quelque chose ne va pas.",
        "D'accord"};
    QList<SMSMessage> messages;
    for (int i = 0; i < messageCount; ++i) {
        SMSMessage m;
        m.id = FlexID(QString::number(i));
        m.contact = contact;
        m.message = QString::fromUtf8(texts[i % 5]);
        m.type = i % 3 == 0 ? 0 : 1;
        m.date = QDateTime(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC)
                     .addSecs(qint64(i) * 3600 * 3)
                     .toString(Qt::ISODate);
        messages << m;
    }
    return messages;
}

struct Screen {
    AppHarness app;
    FakeFilePicker picker;
    MessageThreadView view{app.model, picker};
    QImage image{720, 640, QImage::Format_ARGB32_Premultiplied};
    Screen()
    {
        view.resize(720, 640);
        view.show();
        QCoreApplication::processEvents();
    }
    void paint()
    {
        QPainter painter(&image);
        view.render(&painter);
    }
};

// Opening: the conversation's 500 messages arrive, the rows are rebuilt, and the screen is
// painted at the newest message.
void BM_OpenThread500FirstPaint(benchmark::State &state)
{
    Screen s;
    const QList<SMSMessage> first = thread(QStringLiteral("+15145550199"));
    const QList<SMSMessage> second = thread(QStringLiteral("+15145550111"));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        seed(s.app.model)
            .setThreadContact(flip ? QStringLiteral("+15145550199")
                                   : QStringLiteral("+15145550111"));
        seed(s.app.model).setThread(flip ? first : second);
        s.paint();
    }
    if (!s.view.transcript()->isAtEnd())
        state.SkipWithError("the thread did not open at its end");
}
BENCHMARK(BM_OpenThread500FirstPaint)->Unit(benchmark::kMillisecond);

// Scrolling the whole thread by wheel steps of 120 pixels, painting each step.
void BM_ScrollThread500(benchmark::State &state)
{
    Screen s;
    seed(s.app.model).setThreadContact(QStringLiteral("+15145550199"));
    seed(s.app.model).setThread(thread(QStringLiteral("+15145550199")));
    s.paint();
    QScrollBar *bar = s.view.transcript()->verticalScrollBar();
    int steps = 0;
    for (auto _ : state) {
        for (int value = 0; value <= bar->maximum(); value += 120) {
            bar->setValue(value);
            s.paint();
            ++steps;
        }
    }
    state.counters["steps"] = benchmark::Counter(steps, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ScrollThread500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return BenchRig::runWindowed(argc, argv);
}

// One incoming SMS on the open conversation: its newest page comes again from the service with
// one more message, as the inbox poll reloads it, and the screen follows. "rebuilds" counts the
// transcript's rebuilds per SMS: the notices of the conversation's state that the thread screen
// rebuilds its transcript on (found by name, so the figure compares across layouts).
void BM_IncomingSMSOnOpenThread(benchmark::State &state)
{
    MessagesRig rig;
    FakeFilePicker picker;
    const QString contact = QStringLiteral("+15145550199");
    constexpr qint64 pageSize = 50;
    qint64 total = 120;
    const auto answer = [&] {
        QList<QByteArray> messages;
        for (qint64 i = total - pageSize; i < total; ++i)
            messages << MessagesRig::message(QString::number(i), i % 3 == 0 ? 0 : 1, true,
                                             QDateTime(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC)
                                                 .addSecs(i * 600)
                                                 .toString(Qt::ISODate),
                                             contact);
        rig.answerMessages(contact, MessagesRig::page(messages, total, total - pageSize));
    };
    answer();
    rig.run(rig.model.smsController().openThread(contact));
    MessageThreadView view(rig.model, picker);
    view.resize(720, 640);
    view.show();
    QCoreApplication::processEvents();

    static const QSet<QByteArray> transcriptNotices = {"threadChanged()", "threadOffsetChanged()",
                                                       "smsUnreadAnchorChanged()",
                                                       "scheduledChanged()", "optimisticChanged()"};
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject &meta = *rig.model.sms().metaObject();
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Signal &&
            transcriptNotices.contains(method.methodSignature()))
            spies.push_back(std::make_unique<QSignalSpy>(&rig.model.sms(), method));
    }
    for (auto _ : state) {
        ++total;
        answer();
        rig.run(rig.model.smsController().reloadThread(contact, true));
        QCoreApplication::processEvents();
    }
    qint64 rebuilds = 0;
    for (const auto &spy : spies)
        rebuilds += spy->size();
    state.counters["rebuilds"] =
        benchmark::Counter(double(rebuilds), benchmark::Counter::kAvgIterations);
    if (rig.model.sms().threadTotal() != total)
        state.SkipWithError("the conversation did not follow the service");
}
BENCHMARK(BM_IncomingSMSOnOpenThread)->Unit(benchmark::kMillisecond);

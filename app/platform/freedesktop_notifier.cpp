/*
 * Shows notifications through the desktop's D-Bus server and ties its answers back to the caller's
 * identifiers. A post is asynchronous: the server's number comes later to a watcher, which files
 * it under the identifier and the payload under the number. A removal asked for in between is
 * remembered and carried out once no post of that identifier is pending. The server's signals
 * carry only the number, so the payload table tells which notifications belong here.
 */
#include "freedesktop_notifier.h"

#include "config.h"
#include "rules/unicode_text.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// A title or subtitle is one line of a small bubble: a name or number from outside, however
// long, is cut to this many characters, its end an ellipsis.
constexpr qsizetype lineCharacters = 100;

// At a limit of 100, a line of 101 characters keeps its first 99 and gains the ellipsis.
QString shortened(const QString &line)
{
    if (UnicodeText::characterCount(line) <= lineCharacters)
        return line;
    return UnicodeText::leftCharacters(line, lineCharacters - 1) + QChar(0x2026);
}
} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // Qt finds these slots by their text signature at run time, so their parameter types must keep
    // matching the signal's.
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

QString FreedesktopNotifier::escapeMarkup(const QString &text)
{
    QString escaped = text;
    // The ampersand goes first: done later, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return escaped;
}

void FreedesktopNotifier::post(const QString &identifier, const QString &title,
                               const QString &subtitle, const QString &body,
                               const QHash<QString, QString> &payload)
{
    QStringList lines;
    if (!subtitle.isEmpty())
        lines << shortened(subtitle);
    if (!body.isEmpty())
        lines << body;
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Zero asks the server for a new notification; a known number replaces that one in place.
    const uint replaces = m_ids.value(identifier, 0);
    QVariantMap hints{{QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
                      {QStringLiteral("desktop-entry"), Config::bundleIdentifier()}};
    const QString kind = payload.value(QStringLiteral("kind"));
    if (kind == QLatin1String("sms") || kind == QLatin1String("chat"))
        hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // The order and types are those of Notify's signature. The "default" action is what a click on
    // the notification invokes, and -1 leaves the expiry time to the server.
    message << QString::fromUtf8(Config::productName) << replaces << QString() << shortened(title)
            << escapeMarkup(lines.join(QLatin1Char('\n')))
            << QStringList{QStringLiteral("default"), QString()} << hints << qint32(-1);
    // A newer post overrides an earlier removal still waiting: post, remove, post leaves the
    // notification shown.
    m_removedWhilePending.remove(identifier);
    ++m_pending[identifier];
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier, payload](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                // The entry must go at zero, because a pending post is recognised by the key
                // alone.
                if (--m_pending[identifier] <= 0)
                    m_pending.remove(identifier);
                const QDBusPendingReply<uint> reply = *call;
                if (!reply.isError()) {
                    const uint id = reply.value();
                    const uint previous = m_ids.value(identifier, 0);
                    // If two first posts both sent 0 and got 7 and then 8, 7 is closed and 8 kept.
                    // An equal number means the server replaced in place, so nothing is closed.
                    if (previous && previous != id) {
                        // Two posts crossed (the second went out before the first one's
                        // number came back): the older notification goes.
                        m_payloads.remove(previous);
                        close(previous);
                    }
                    m_ids.insert(identifier, id);
                    m_payloads.insert(id, payload);
                }
                // A removal asked for while posts were under way takes effect now.
                if (!m_pending.contains(identifier) && m_removedWhilePending.remove(identifier))
                    remove(identifier);
            });
}

void FreedesktopNotifier::remove(const QString &identifier)
{
    if (m_pending.contains(identifier)) {
        m_removedWhilePending.insert(identifier);
        return;
    }
    const uint id = m_ids.take(identifier);
    if (!id)
        return;
    // Forgotten before closing, so the server's closing signal for this number finds nothing left
    // to clear.
    m_payloads.remove(id);
    close(id);
}

void FreedesktopNotifier::close(uint id)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface,
                                                          QStringLiteral("CloseNotification"));
    message << id;
    m_bus.asyncCall(message);
}

void FreedesktopNotifier::actionInvoked(uint id, const QString &action)
{
    if (action != QLatin1String("default"))
        return;
    // The server's signals can also concern other programs' notifications, whose numbers are not
    // in the table.
    const auto payload = m_payloads.constFind(id);
    if (payload == m_payloads.cend())
        return; // not one of ours
    if (onActivated)
        onActivated(*payload);
}

void FreedesktopNotifier::notificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    if (!m_payloads.contains(id))
        return;
    m_payloads.remove(id);
    // The map is keyed by identifier, so the number is searched for by value. Once it is erased,
    // the next post of that identifier sends 0 and opens a new notification.
    for (auto it = m_ids.begin(); it != m_ids.end(); ++it) {
        if (it.value() == id) {
            m_ids.erase(it);
            break;
        }
    }
}

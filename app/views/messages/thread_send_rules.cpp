// When the conversation view's composer may send or schedule what it holds.
#include "message_thread_view.h"

#include "state/app_model.h"

namespace {

bool hasNumeric(const QString &text)
{
    for (const QChar c : text) {
        if (c.isNumber())
            return true;
    }
    // Characters outside the basic plane.
    const QList<uint> codes = text.toUcs4();
    for (uint code : codes) {
        if (QChar::isNumber(char32_t(code)))
            return true;
    }
    return false;
}

} // namespace

bool MessageThreadView::canSend() const
{
    // The file being prepared would be left out of the message.
    if (preparing())
        return false;
    const bool content =
        !m_model.sms().draft().trimmed().isEmpty() || m_model.sms().attachment().has_value();
    if (!m_model.sms().composingMessage())
        return content;
    return content && hasNumeric(m_model.sms().composeRecipient());
}

bool MessageThreadView::canSchedule() const
{
    if (preparing())
        return false;
    const bool content =
        !m_model.sms().draft().trimmed().isEmpty() || m_model.sms().attachment().has_value();
    if (m_model.sms().composingMessage())
        return content && hasNumeric(m_model.sms().composeRecipient());
    return content && m_model.sms().threadContact().has_value();
}

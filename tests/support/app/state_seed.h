/*
 * Passes each call straight to a setter or operation of the model, keeping nothing but a reference
 * to it. The setters reach the session, the calls object and its inner call through members, and
 * the other slices through the model's accessors. Message lists share one setter with their offset
 * and total, so those methods read the two values they don't change and write all three back. The
 * last methods run the model's own operations instead of writing a field.
 */
#pragma once

#include "state/app_model.h"

// Writes the state object's published fields directly, for a test that starts from a given state
// instead of walking the user's way to it: seed(model).setCalls({...}). The one friend of
// AppModel and its slices among the tests; the program itself writes them only through the
// root's operations.
class StateSeed
{
public:
    // The model has to outlive the seed, which holds it by reference.
    explicit StateSeed(AppModel &model) : m_model(model) {}

    // Passes on this one value only. A test that needs a signed-in account with SMS sets both, as
    // MessagesRig does.
    void setSignedIn(bool value) { m_model.m_session.setSignedIn(value); }
    void setProfile(const std::optional<AccountProfile> &value)
    {
        m_model.m_session.setProfile(value);
    }
    void setRegistration(Registration value) { m_model.m_session.setRegistration(value); }
    void setSmsOn(bool value) { m_model.m_session.setSmsOn(value); }
    void setChatOn(bool value) { m_model.m_session.setChatOn(value); }
    void setVoicemailOn(bool value) { m_model.m_session.setVoicemailOn(value); }
    void setSmsDID(const std::optional<QString> &value) { m_model.m_session.setSmsDID(value); }
    void setBanner(const std::optional<QString> &value) { m_model.m_session.setBanner(value); }
    void setBusy(bool value) { m_model.m_session.setBusy(value); }
    void setRoute(const WelcomeRoute &value) { m_model.m_session.setRoute(value); }
    void setPrefilledCode(const QString &value) { m_model.m_session.setPrefilledCode(value); }
    void setListBanner(const std::optional<QString> &value)
    {
        m_model.m_session.setListBanner(value);
    }
    // A list's status, as its loads write it.
    void setListLoading(const ListStatus &status, bool value)
    {
        // The status is taken as const and the cast gives the setter access to it. This is defined
        // only if the object itself was not declared const, so pass the status that belongs to the
        // model: a copy would take the value and leave the model as it was.
        const_cast<ListStatus &>(status).setLoading(value);
    }
    void setListError(const ListStatus &status, const std::optional<QString> &value)
    {
        // The same cast and the same condition as in setListLoading. The loading flag is not
        // passed along, so a test that wants a failed load at rest sets both.
        const_cast<ListStatus &>(status).setError(value);
    }
    void setOnWifi(bool value) { m_model.m_session.setOnWifi(value); }
    void setCalls(const QList<LiveCall> &value) { m_model.m_calls->setCalls(value); }
    void setMuted(bool value) { m_model.m_calls->setMuted(value); }
    // This and the next few values belong to the inner m_call, while the list of calls and the
    // mute flag are set on m_calls itself.
    void setConference(bool value) { m_model.m_calls->m_call.setConference(value); }
    void setDtmf(const QString &value) { m_model.m_calls->m_call.setDtmf(value); }
    void setShowInCallPad(bool value) { m_model.m_calls->m_call.setShowInCallPad(value); }
    void setCallWindowIsKey(bool value) { m_model.m_calls->m_call.setCallWindowIsKey(value); }
    void setConsultID(const std::optional<QString> &value)
    {
        m_model.m_calls->m_call.setConsultID(value);
    }
    void setMicDenied(bool value) { m_model.audio().setMicDenied(value); }
    void setInputs(const QList<AudioDeviceEntry> &value) { m_model.audio().setInputs(value); }
    void setOutputs(const QList<AudioDeviceEntry> &value) { m_model.audio().setOutputs(value); }
    void setExtensions(const QList<ExtensionRow> &value)
    {
        m_model.directory().setExtensions(value);
    }
    void setFavorites(const QSet<QString> &value) { m_model.directory().setFavorites(value); }
    void setSipStates(const TextMap &value) { m_model.directory().setSipStates(value); }
    void setPolledStates(const TextMap &value) { m_model.directory().setPolledStates(value); }
    void setContacts(const QList<Contact> &value) { m_model.directory().setContacts(value); }
    void setCallsHistory(const QList<CallHistoryItem> &value)
    {
        m_model.directory().setCallsHistory(value);
    }
    void setVoicemails(const QList<Voicemail> &value) { m_model.voicemail().setVoicemails(value); }
    void setPlayingVoicemail(const std::optional<QString> &value)
    {
        m_model.voicemail().setPlayingVoicemail(value);
    }
    void setConversations(const QList<Conversation> &value)
    {
        m_model.sms().setConversations(value);
    }
    void setSearchHits(const QList<SMSSearchHit> &value) { m_model.sms().setSearchHits(value); }
    void setThread(const QList<SMSMessage> &value)
    {
        // Offset and total are handed back as they stand, not worked out from the new list. With
        // offset 20 and total 50, setting two messages leaves 20 and 50, so a test that wants a
        // total of 2 also calls setThreadTotal(2).
        m_model.sms().setThreadPage(value, m_model.sms().threadOffset(),
                                    m_model.sms().threadTotal());
    }
    void setThreadOffset(qint64 value)
    {
        // The order is messages, offset, total. The last two are both passed as plain integers, so
        // swapping them would still compile.
        m_model.sms().setThreadPage(m_model.sms().thread(), value, m_model.sms().threadTotal());
    }
    void setThreadTotal(qint64 value)
    {
        // The messages stay as they are, so the total may exceed what is held: three messages with
        // a total of 10 describe a thread of which seven are not loaded.
        m_model.sms().setThreadPage(m_model.sms().thread(), m_model.sms().threadOffset(), value);
    }
    void setThreadLoading(bool value) { m_model.sms().setThreadLoading(value); }
    void setThreadContact(const std::optional<QString> &value)
    {
        m_model.sms().setThreadContact(value);
    }
    void setSmsUnreadAnchor(const std::optional<QString> &value)
    {
        m_model.sms().setSmsUnreadAnchor(value);
    }
    void setComposingMessage(bool value) { m_model.sms().setComposingMessage(value); }
    void setAttachment(const std::optional<SMSAttachment> &value)
    {
        m_model.sms().setAttachment(value);
    }
    void setOptimistic(const QList<OutboxItem> &value) { m_model.sms().setOptimistic(value); }
    void setTemplates(const QList<SMSTemplate> &value) { m_model.sms().setTemplates(value); }
    void setAutoReplies(const QList<SMSAutoReply> &value) { m_model.sms().setAutoReplies(value); }
    void setAutoMatch(const AutoReplyMatchMode &value) { m_model.sms().setAutoMatch(value); }
    void setScheduled(const QList<SMSScheduledJob> &value) { m_model.sms().setScheduled(value); }
    // Set apart from the conversations: setConversations passes no count, so a test that checks
    // both has to give values that agree.
    void setUnreadSMS(qint64 value) { m_model.sms().setUnreadSMS(value); }
    void setChatThreads(const QList<ChatThread> &value) { m_model.chat().setChatThreads(value); }
    void setChatRetention(const std::optional<ChatRetention> &value)
    {
        m_model.chat().setChatRetention(value);
    }
    void setChatMessages(const QList<ChatMessage> &value)
    {
        // Works as setThread does: the current offset and total go back in with the new messages,
        // so the three setters can be called in any order.
        m_model.chat().setChatPage(value, m_model.chat().chatOffset(), m_model.chat().chatTotal());
    }
    void setChatOffset(qint64 value)
    {
        // The new value goes second, as the offset, between the current messages and the current
        // total.
        m_model.chat().setChatPage(m_model.chat().chatMessages(), value,
                                   m_model.chat().chatTotal());
    }
    void setChatTotal(qint64 value)
    {
        // The new value goes last, as the total; the messages and the offset are read back from
        // the slice.
        m_model.chat().setChatPage(m_model.chat().chatMessages(), m_model.chat().chatOffset(),
                                   value);
    }
    void setOpenChat(const std::optional<ChatThread> &value) { m_model.chat().setOpenChat(value); }
    void setChatMembers(const QList<ChatPeer> &value) { m_model.chat().setChatMembers(value); }
    // A chat anchor is a number, whereas the SMS anchor above is a string.
    void setChatUnreadAnchor(const std::optional<qint64> &value)
    {
        m_model.chat().setChatUnreadAnchor(value);
    }
    void setUnreadChat(qint64 value) { m_model.chat().setUnreadChat(value); }
    void setLanguage(const QString &value) { m_model.settings().setLanguage(value); }
    void setHasCallerIDOverride(bool value) { m_model.settings().setHasCallerIDOverride(value); }
    void setHideNumber(bool value) { m_model.settings().setHideNumber(value); }
    void setStartAtLogin(bool value) { m_model.settings().setStartAtLogin(value); }
    void setLogsCleared(bool value) { m_model.settings().setLogsCleared(value); }

    // The account session signed in now, for the tests of the session object itself.
    AccountSession &account() { return *m_model.m_account; }

    // The root's own steps, which the program runs from inside the state object: the wipe, for
    // the tests that order it before queued work; the start's list loads, the inbox poll's
    // schedule and a notification's preview, for the benchmarks that time them alone.
    void wipeLocal(const std::optional<QString> &reason) { m_model.wipeLocal(reason); }
    // The work is finished only when the returned task is, so a test passes it to
    // ServiceAppHarness::run or awaits it before looking at the results.
    QCoro::Task<> hydrate() { return m_model.hydrate(); }
    void scheduleInbox() { m_model.scheduleInbox(); }
    QString inboxPreview(const std::optional<QString> &text) const
    {
        // Goes through the SMS controller, not the sms() slice that the setters write. The text
        // may be absent.
        return m_model.m_smsController->inboxPreview(text);
    }

private:
    // Copies of a seed refer to the same model, so a write through one shows through all of them.
    AppModel &m_model;
};

inline StateSeed seed(AppModel &model)
{
    // Returned by value: the temporary lasts to the end of the full expression, long enough for
    // seed(model).setSmsOn(true).
    return StateSeed(model);
}

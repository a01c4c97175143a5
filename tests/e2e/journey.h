#pragma once

// The journey of one user through the whole program, step by step in one world (one registrar,
// one service, one keyring). Each step starts where the one before left off; the steps live in
// the journey_*.cpp files by area and run in the order of the slots below.
#include "e2e_world.h"

#include <memory>

class TestJourney : public QObject
{
    Q_OBJECT
public:
    // Waits until the main window shows the signed-in frame with the account registered.
    void expectSignedInAndOnline();

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    // Start-up: the onboarding, sign-in with account and password, registered.
    void firstStart();
    // Extensions: line state of the party, a call with one click, tones and hold, hang-up.
    void extensionsCall();
    // An incoming call from the party, answered; it shows in recents.
    void incomingCall();
    // SMS: a conversation, a text and a picture sent, a reply announced by the poll.
    void sms();
    // Chat: a thread, a message with a file, a new group.
    void chat();
    // Settings: caller-ID name and hidden number on the next INVITE, diagnostics without
    // secrets.
    void settings();
    // Quit and start again on the stored session.
    void restartWithStoredSession();
    // Sign-out: secrets, snapshots and media gone, the onboarding back.
    void signOut();

private:
    E2E::World world;
    std::unique_ptr<E2E::Program> program;
};

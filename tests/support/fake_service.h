#pragma once

#include "client_rig.h"

// The service's side of every endpoint, answered from the JSON files in tests/support/data:
// reads answer their list or record, writes answer the record they return (or an empty 204).
// A test overrides one answer with HttpsFixture::on or replace, which win over these.
namespace FakeService {
void install(HttpsFixture &server);
} // namespace FakeService

// A REST client signed in (access token "A1", valid for an hour; or without any session) against
// a fresh loopback HTTPS server that plays the fake service.
struct ServiceRig : ClientRig {
    explicit ServiceRig(bool signedIn = true);

    // The one request the server received; fails the test (returns an empty record) otherwise.
    RecordedRequest only() const;
};

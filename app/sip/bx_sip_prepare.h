#pragma once

// What the SIP library sets up once per process and keeps while any engine uses it, done ahead
// of the first engine (on the worker that loads the engine module) so that the engine's start
// and its first registration do not wait for it:
// - the media library's SRTP set-up, which runs the cipher library's self-tests (a tenth of a
//   second or more). The cipher library may be built on NSS, which each test sets up and tears
//   down again, loading its modules every time: NSS is held set up meanwhile, so that they are
//   loaded once;
// - the vCard grammar, which the library's core loads as it is made;
// - the XML library's static tables, which the library's core sets up as it is made.
// The three are done side by side, on threads of their own. Any thread, once, before the first
// engine is made.
namespace BXSipPrepare {
void process();
}

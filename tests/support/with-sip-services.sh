#!/usr/bin/env bash
# Runs one test inside a private D-Bus session; the SIP tests start their own registrar.
exec dbus-run-session -- "$@"

#!/usr/bin/env bash
# Runs one test on a private D-Bus session bus of its own.
exec dbus-run-session -- "$@"

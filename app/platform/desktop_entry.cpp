#include "desktop_entry.h"

#include "config.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char **environ;

namespace {

// Collects the ended command's status once it has ended, on the main thread's loop: when the
// process can be watched through a descriptor, as that descriptor wakes the loop; else by a look
// a second.
void reapWhenEnded(pid_t pid)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // ended with the program
    // (glibc 2.36 declares pidfd_open for C only.)
    const int handle = int(::syscall(SYS_pidfd_open, pid, 0));
    if (handle >= 0) {
        auto *watch = new QSocketNotifier(qintptr(handle), QSocketNotifier::Read, app);
        QObject::connect(watch, &QSocketNotifier::activated, watch, [watch, pid, handle] {
            if (::waitpid(pid, nullptr, WNOHANG) == 0)
                return;
            watch->setEnabled(false);
            ::close(handle);
            watch->deleteLater();
        });
        return;
    }
    auto *look = new QTimer(app);
    QObject::connect(look, &QTimer::timeout, look, [look, pid] {
        if (::waitpid(pid, nullptr, WNOHANG) == 0)
            return;
        look->stop();
        look->deleteLater();
    });
    look->start(1000);
}

} // namespace

namespace DesktopEntry {

QString fileName()
{
    return Config::bundleIdentifier() + QStringLiteral(".desktop");
}

QStringList telHandlerCommand()
{
    return {QStringLiteral("xdg-mime"), QStringLiteral("default"), fileName(),
            QStringLiteral("x-scheme-handler/tel")};
}

bool startCommand(const QStringList &command)
{
    if (command.isEmpty() || command.first().isEmpty())
        return false;
    std::vector<QByteArray> texts;
    texts.reserve(std::size_t(command.size()));
    for (const QString &part : command)
        texts.push_back(part.toLocal8Bit());
    std::vector<char *> arguments;
    for (QByteArray &text : texts)
        arguments.push_back(text.data());
    arguments.push_back(nullptr);

    // The command starts with no signal blocked or caught, reads nothing and writes nothing to
    // the program's output (its errors still go to the program's error output).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    // posix_spawn shares the program's memory with the new process until the command starts,
    // so starting it costs no copy of the program's page tables, which a fork makes (tens of
    // milliseconds of the window's thread for a program of this size).
    pid_t pid = -1;
    const int failed =
        ::posix_spawnp(&pid, arguments.front(), &files, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return false;
    reapWhenEnded(pid);
    return true;
}

void makeDefaultTelHandler()
{
    startCommand(telHandlerCommand());
}

} // namespace DesktopEntry

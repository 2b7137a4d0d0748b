// The suite's PostgreSQL cluster, shared by the tests that use one: "start STATE_FILE" runs before
// them and "stop STATE_FILE" after them (CTest's fixture steps).
#include "PostgresServer.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3 || (arguments[1] != "start" && arguments[1] != "stop")) {
        std::fprintf(stderr, "usage: %s start|stop STATE_FILE\n", argv[0]);
        return 2;
    }
    QString error;
    const bool done = arguments[1] == "start" ? PostgresServer::Launch(arguments[2], &error)
                                              : PostgresServer::Shut(arguments[2], &error);
    if (!done)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return done ? 0 : 1;
}

/*
 * Brings up the endpoints and makes a session for each connection they report. Start opens the
 * log, the replay lines and the record file before it listens, so that a session finds them ready.
 * An endpoint passes its link to NewSession and reports the end through EndSession, which lets the
 * session log its close before it is deleted.
 */
#include "AlertServer.h"

#include "AlertFeed.h"
#include "ClientSession.h"
#include "TcpEndpoint.h"
#include "TunnelEndpoint.h"

TAlertServer::TAlertServer(TServerOptions options) : m_options(std::move(options)) {}

// Defined here, where the endpoint types are complete, as the unique_ptr members need that to
// delete them.
TAlertServer::~TAlertServer() = default;

bool TAlertServer::Start(QString &error)
{
    if (!m_log.Open(m_options.LogFile)) {
        error = QStringLiteral("cannot open the log file %1").arg(m_options.LogFile);
        return false;
    }
    if (!m_options.ReplayFile.isEmpty() && !TAlertFeed::ReadLines(m_options.ReplayFile, m_replay)) {
        error = QStringLiteral("cannot read the replay file %1").arg(m_options.ReplayFile);
        return false;
    }
    // Unbuffered, so that nothing is lost when the server is stopped by a signal.
    m_record.setFileName(m_options.RecordFile);
    if (!m_options.RecordFile.isEmpty() &&
        !m_record.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error = QStringLiteral("cannot open the record file %1").arg(m_options.RecordFile);
        return false;
    }
    m_tcp = std::make_unique<TTcpEndpoint>(*this);
    if (!m_tcp->Listen(m_options.ListenAddress, m_options.Port, error))
        return false;
    m_log.Write({{"event", "listening"},
                 {"transport", "tcp"},
                 {"address", m_options.ListenAddress.toString()},
                 {"port", m_tcp->Port()}});
    if (m_options.HttpPort) {
        m_tunnel = std::make_unique<TTunnelEndpoint>(*this);
        if (!m_tunnel->Listen(m_options.ListenAddress, *m_options.HttpPort, error))
            return false;
        m_log.Write({{"event", "listening"},
                     {"transport", "http"},
                     {"address", m_options.ListenAddress.toString()},
                     {"port", m_tunnel->Port()}});
    }
    return true;
}

quint16 TAlertServer::TcpPort() const
{
    return m_tcp ? m_tcp->Port() : 0;
}

quint16 TAlertServer::HttpPort() const
{
    return m_tunnel ? m_tunnel->Port() : 0;
}

TClientSession *TAlertServer::NewSession(const QString &transport, const QString &peer,
                                         TSessionLink link)
{
    const int id = m_nextSession++;
    // Zero or less makes every connection faulty; 2 makes connections 1 and 2 faulty and leaves
    // the later ones normal.
    const bool faulty = m_options.FaultyConnections <= 0 || id <= m_options.FaultyConnections;
    m_log.Write({{"event", "connected"}, {"conn", id}, {"transport", transport}, {"peer", peer}});
    // Only the first connection is recorded. The old Write is moved into the lambda before the
    // lambda takes its place, so each piece goes to the file and then on to the link.
    if (id == 1 && m_record.isOpen())
        link.Write = [this, write = std::move(link.Write)](const std::string &bytes) {
            m_record.write(bytes.data(), qint64(bytes.size()));
            write(bytes);
        };
    auto *session = new TClientSession(id, m_options, m_replay, m_log, std::move(link), faulty);
    session->setParent(this);
    return session;
}

void TAlertServer::EndSession(TClientSession *session, const QString &reason)
{
    if (!session)
        return;
    session->LinkClosed(reason);
    session->deleteLater();
}

#pragma once

#include <QString>

namespace vx8 {

// Connection parameters of the results database, read from the database key of the registry
// (written by the administration program, never by this one). The password is held decrypted.
struct TDBSettings
{
    QString UserName;
    QString Password;
    QString ServerName;
    QString ServerPort;   // decimal text
    QString DatabaseName;
    QString ServerVersion; // text of the server's "SELECT version()", for the status bar hint
    // Encryption of the connection: a libpq sslmode (disable, allow, prefer, require, verify-ca,
    // verify-full); empty means prefer (encrypted when the server offers it). SslRootCert is the
    // CA file the server's certificate is checked against (verify-ca, verify-full; with require
    // libpq checks it too when it is given); empty: libpq's own default (~/.postgresql/root.crt).
    // Both are written by this program's settings, not by the administration program.
    QString SslMode;
    QString SslRootCert;

    // Server name, database name, port and user name all present: a connection may be tried.
    bool isAssigned() const
    {
        return !ServerName.isEmpty() && !DatabaseName.isEmpty() && !ServerPort.isEmpty() &&
               !UserName.isEmpty();
    }
};

} // namespace vx8

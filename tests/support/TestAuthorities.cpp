/*
 * Adds trusted and otherName, already built as members, to the process-wide default Qt TLS
 * authorities.
 */
#include "TestAuthorities.h"

#include <QSslConfiguration>

TestAuthorities::TestAuthorities() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(trusted.Certificate());
    config.addCaCertificate(otherName.Certificate());
    QSslConfiguration::setDefaultConfiguration(config);
}

#pragma once

#include "TestCertificate.h"

// The certificates of the HTTPS tests, made with openssl for 127.0.0.1. The
// first two are added to the process's trusted authorities, as an
// administrator would add a CA to the system; the third is only ever trusted
// by its pin.
struct TestAuthorities {
    TestAuthorities();

    TestCertificate trusted{QStringLiteral("IP:127.0.0.1")};
    TestCertificate otherName{QStringLiteral("DNS:elsewhere.invalid")}; // trusted, another host
    TestCertificate selfSigned{QStringLiteral("IP:127.0.0.1")};
};

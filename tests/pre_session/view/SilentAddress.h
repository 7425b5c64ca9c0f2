#pragma once

#include <string>

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

// An address that takes the connection and never answers: the check of its
// kind would walk all its tries, 72 s in all.
class SilentAddress
{
public:
    SilentAddress() { EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0)); }
    std::string url() const { return "127.0.0.1:" + std::to_string(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

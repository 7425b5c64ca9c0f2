/*
 * Builds well-formed sample replies in two XML dialects, as starting inputs for fuzzing. Small
 * helpers wrap each body in the root element of its dialect, so the lists hold only what differs.
 * The dialects state their outcome differently: one nests an id and a text inside the result
 * element, the other puts a single word there. No state is kept, and each call builds its list
 * anew.
 */
#include "tests/fuzz/broker_seeds.h"

namespace halv_fuzz {
namespace {

// The body is inserted as it stands, without escaping, so callers must write valid XML themselves,
// such as the &amp; in the disclaimer text.
std::string vorix(const std::string& response)
{
    return "<?xml version=\"1.0\"?><vorix-broker version=\"2.1\">" + response + "</vorix-broker>";
}

// Same wrapping as vorix, but with the root element and version of the other dialect. A body
// passed to the wrong helper would still be well-formed XML under the wrong root.
std::string kelm(const std::string& response)
{
    return "<?xml version=\"1.0\"?><broker version=\"4.0\">" + response + "</broker>";
}

// For the first dialect only, where a result is an element with children. Replies that report a
// failure write their own result with another id instead of using this.
std::string ok_result()
{
    return "<result><result-id>OK</result-id><result-str>ok</result-str></result>";
}

}  // namespace

// The replies follow the course of a session: greeting, authentication method, a further
// disclaimer step, an expired password, the resource list, a connection target, an error and the
// goodbye. The two authentication outcomes share one element name and differ only in what is
// inside it. The last reply is an empty element without a result.
std::vector<std::string> vorix_replies()
{
    return {
        vorix("<hello-resp>" + ok_result() +
              "<broker-info><product-name>Broker</product-name><product-version>8.1</product-version></broker-info>"
              "<authentication-methods><method>AUTHENTICATE_VIA_PASSWORD</method></authentication-methods>"
              "<locale>en_US</locale></hello-resp>"),
        vorix("<get-authentication-method-resp>" + ok_result() +
              "<next-authentication><method>AUTHENTICATE_VIA_PASSWORD</method>"
              "<domain-list><domain>CORP</domain><domain>LAB</domain></domain-list></next-authentication>"
              "</get-authentication-method-resp>"),
        vorix("<authenticate-resp>" + ok_result() +
              "<next-authentication><method>AUTHENTICATE_VIA_DISCLAIMER</method>"
              "<disclaimer>Be nice &amp; careful.</disclaimer></next-authentication></authenticate-resp>"),
        vorix("<authenticate-resp><result><result-id>AUTH_FAILED_PASSWORD_EXPIRED</result-id>"
              "<result-str>expired</result-str></result></authenticate-resp>"),
        vorix("<get-resource-list-resp>" + ok_result() +
              "<resources><resource id=\"win-a\" type=\"DESKTOP\" session-type=\"VDI\"><name>Windows A</name>"
              "<state>READY</state><protocols><protocol>VORIX</protocol></protocols>"
              "<icon size=\"32\">iVBORw0</icon><operations><operation>CMD_OS_RESET</operation></operations>"
              "</resource></resources></get-resource-list-resp>"),
        vorix("<allocate-resource-resp>" + ok_result() +
              "<target><ip-address>127.0.0.1</ip-address><hostname>localhost</hostname><sni>localhost</sni>"
              "<port>4172</port><session-id>S-1</session-id><connect-tag>CT-0123456789abcdef</connect-tag>"
              "<alt-target><ip-address>127.0.0.2</ip-address><port>4173</port></alt-target>"
              "<gateway-ticket gt-creation-time=\"1\" gt-expiry-time=\"2\">GT-DATA</gateway-ticket>"
              "</target></allocate-resource-resp>"),
        vorix("<error-resp><result><result-id>ERR_INVALID_SESSION</result-id><result-str>Session expired</result-str>"
              "</result><detected-by>broker</detected-by><err-detail>idle too long</err-detail></error-resp>"),
        vorix("<bye-resp/>"),
    };
}

// The same course in the second dialect, where an authentication step is a named screen with a
// list of parameters, each holding one or more values. The result "partial" comes with a further
// screen to answer, "ok" with the success screen. The id "pool-a" from the desktop list returns in
// the connection reply, so the two fit together. The failed list keeps the desktops element, but
// with the result "error" and separate texts for the code, the message and the user.
std::vector<std::string> kelm_replies()
{
    return {
        kelm("<set-locale><result>ok</result></set-locale>"),
        kelm("<configuration><result>ok</result><authentication><screen><name>windows-password</name><params>"
             "<param><name>username</name><values><value>alice</value></values></param>"
             "<param><name>domain</name><values><value>CORP</value><value>LAB</value></values></param>"
             "</params></screen></authentication></configuration>"),
        kelm("<submit-authentication><result>partial</result><authentication><screen><name>disclaimer</name>"
             "<params><param><name>text</name><values><value>Be nice.</value></values></param></params>"
             "</screen></authentication></submit-authentication>"),
        kelm("<submit-authentication><result>ok</result><authentication><screen><name>success</name>"
             "<params><param><name>logout-on-cert-removal</name><values><value>false</value></values>"
             "</param></params></screen></authentication></submit-authentication>"),
        kelm("<desktops><result>ok</result><desktop><id>pool-a</id><name>Pool A</name><type>pool</type>"
             "<state>AVAILABLE</state><reset-allowed>true</reset-allowed><enable-usb>false</enable-usb>"
             "<supported-protocols><protocol><name>VORIX</name></protocol></supported-protocols></desktop>"
             "</desktops>"),
        kelm("<desktop-connection><result>ok</result><id>pool-a</id><address>127.0.0.1</address><port>4172</port>"
             "<connect-tag>CT-0123456789abcdef</connect-tag><protocol>VORIX</protocol></desktop-connection>"),
        kelm("<desktops><result>error</result><error-code>DESKTOPS_ERROR</error-code><error-message>pool down"
             "</error-message><user-message>The pool is offline.</user-message></desktops>"),
        kelm("<logout><result>ok</result></logout>"),
    };
}

}  // namespace halv_fuzz

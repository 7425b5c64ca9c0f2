import QtQuick
import com.halvane.domainlogin 1.0

// How far the broker's identity is trusted, by the page's security level.
Image {
    property int level: DomainLogin.SECURITY_ERROR
    source: level === DomainLogin.SECURITY_GOOD ? "DomainLoginInteraction/security_icon_secure.png"
          : level === DomainLogin.SECURITY_ALERT ? "DomainLoginInteraction/security_icon_caution.png"
          : "DomainLoginInteraction/security_icon_insecure.png"
}

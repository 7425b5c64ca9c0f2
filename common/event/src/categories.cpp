// Category names, printed right-aligned in every log line, and the other
// exported data of the library.
#include "halv_event.h"

extern "C" {

// Indexed by category number, so the order of the names is the mapping: "UNKNOWN" is 0, "RTOS" is
// 1 and "COMMON" is 99. Inserting or removing a name in the middle shifts the label of each later
// category. "IPC" (34 and 124) and "IPOD" (38 and 125) occur twice, so a printed name does not
// always identify one number. Too many names fail to compile, but too few leave null pointers at
// the end.
const char* const g_halv_event_cat_string[HALV_EVENT_CAT_COUNT + 1] = {
    "UNKNOWN", "RTOS", "MEM_UTIL", "SOCK_UTIL", "PKT_UTIL", "ASSERT", "RINGBUF", "USB", "USBR", "USBA",
    "PEG", "TRECK", "GSOAP", "TRECK_TIMER", "TIMER", "WDT", "ICTL", "INTC", "GPIO", "UART",
    "DMAC", "DESC", "RDMA", "WDMA", "GMAC", "I2C", "DDC", "ETHER_PHY", "USBOIP", "HDAOIP",
    "IMG_ENCODER", "IMG_DECODER", "IMG_COMMON", "IMG_FRONTEND", "IPC", "IXMM", "VIC", "IFEP", "IPOD", "ITSQ",
    "IECPM", "IDC", "PCI", "FLASH", "PFLASH", "PROMMER", "BMC_I2C", "DSI", "VTIMER", "TEST_UTIL",
    "HEARTBEAT", "MGMT_SYS", "MGMT_CMI", "MGMT_SESS", "MGMT_MEDIA_X", "MGMT_UI", "MGMT_NET", "MGMT_ENV",
    "MGMT_VORIX_DATA", "MGMT_PCI",
    "MGMT_USB", "MGMT_HDA", "MGMT_IMG", "MGMT_UFCC", "MGMT_SEC_CHAN", "MGMT_ENC_KEY", "MGMT_SNMP", "MGMT_DISC",
    "MGMT_DDC", "MGMT_HEALTH",
    "MGMT_FW_PROV", "MGMT_BMC", "MGMT_RDP", "MGMT_PWR", "MGMT_TOD", "MGMT_SYS_STRESS", "RSI", "RWDMA_LB",
    "CERTIFICATE", "AUDIO_CMPRS",
    "PLOG", "DEBUG_UTIL", "PROTOTYPING", "STRESS", "MGMT_SDC", "VRDMA", "VWDMA", "MGMT_SCHAN", "MGMT_SSIG",
    "MGMT_FCC",
    "CRYPT_RAND", "MGMT_DISC_DNS", "MGMT_MFG_TEST", "GFUN", "VGFUN", "VGMAC", "MGMT_PCC", "MGMT_HMI", "SAR",
    "COMMON",
    "MGMT_VCHAN", "MGMT_KMP", "VCHAN_PLUGIN", "PLUGIN_TST_OC", "PLUGIN_TST_STRM", "SCP", "MGMT_HDC", "AGENT",
    "SERVER", "CLIENT",
    "SCNET", "SOFT_USB", "PERF_PROVIDER_DLL", "PSDP", "TLV", "PRI", "MAILBOX", "CRYPTO", "EDID", "DMT",
    "EXTERN", "MODEL", "NETWORK", "TESTIO", "IPC", "IPOD", "RISC", "VERIF", "MGMT_PERF_MON", "IMAGE_CACHE",
    "URBOIP", "MGMT_DSP", "USB_LINUX", "L2MEMCACHE", "ICCRM", "MGMT_KELM", "BROKER", "PTH_FILTER", "ARBITER",
    "QUERYBROKER",
    "/",
};

// A const object at namespace scope has internal linkage in C++, even inside extern "C" braces, so
// other files can link to it only if an extern declaration comes first.
const char* const g_path_sep = "/";

// Null means that no callback is registered; halv_event_set_forwarding_callback fills it under the
// log lock and refuses to replace it.
HALV_EVENT_FORWARD_CBACK g_log_callback = nullptr;
int g_identify_user_in_logfile_name = 0;
int g_username_in_logfile_name = 0;

}  // extern "C"

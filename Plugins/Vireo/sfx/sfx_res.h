/* Resource identifiers of the stub. */
#define IDD_PASSWORD 100
#define IDC_MEMBER 101
#define IDC_PASSWORD 102

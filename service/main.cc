// kestrelsvc: the filter service. It runs only under the service control
// stand-in; started any other way it returns 0 at once and touches nothing.
#include "service/service_main.h"

int main() { return kestrel::service::ServiceProcessMain(); }

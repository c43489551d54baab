// The one header an application includes: every port class of the library.
#ifndef TCOM_H
#define TCOM_H

#include "tcom/com.h"
#include "tcom/console.h"
#include "tcom/pipe.h"
#include "tcom/serial.h"
#include "tcom/tcpip.h"

#endif

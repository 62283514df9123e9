#pragma once

// Character measures: robust bounding boxes, the measure objects of the
// characters table and the value-generator framework that builds its rows.

#include "encoder/charvalues/bbox.h"
#include "encoder/charvalues/generators.h"
#include "encoder/charvalues/measures.h"
#include "encoder/charvalues/values.h"

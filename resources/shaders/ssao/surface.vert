#version 430 core
#include ../common/quad_mc.glsl

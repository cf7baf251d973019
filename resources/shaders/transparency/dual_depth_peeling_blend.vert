#version 430 core
#include ../common/quad_texcoord.glsl

// The free-stream wind shared by the field and particle passes: along windDirection with meanSpeed plus a
// Gaussian pulse of gustSpeed for every gust front, scaled by a power-law height profile that is 1 at the
// canopy top. Lengths in metres, speeds in m/s.
uniform vec3 boundsMin;
uniform vec3 boundsMax;
uniform float canopyHeight;
uniform vec2 windDirection;
uniform float meanSpeed;
uniform int frontCount;
uniform float gustSpeed;
uniform float gustWidth;
uniform float fronts[8];

// The gust pulses alone at a horizontal position (m/s).
float gustAt(vec2 p) {
    float along = dot(p, windDirection);
    float speed = 0.0;
    for (int i = 0; i < min(frontCount, 8); ++i) {
        float d = (along - fronts[i]) / max(gustWidth, 0.001);
        speed += gustSpeed * exp(-d * d);
    }
    return speed;
}

// Share of the free-stream speed at height z: grows from about 0.55 near the bottom of the grid to 1 at the
// canopy top and slowly above it.
float heightProfile(float z) {
    float relative = max(z - boundsMin.z, 0.0) / max(canopyHeight, 1.0);
    return pow(max(relative, 0.05), 0.2);
}

vec3 freeStream(vec3 p) {
    return vec3(windDirection * ((meanSpeed + gustAt(p.xy)) * heightProfile(p.z)), 0.0);
}

// Normalised texture coordinates of a local point in the grid.
vec3 gridCoord(vec3 p) {
    return (p - boundsMin) / (boundsMax - boundsMin);
}

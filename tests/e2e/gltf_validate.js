// Prints the Khronos glTF validator's report on a GLB file as JSON:
//   NODE_PATH=<folder holding gltf-validator> node gltf_validate.js FILE.glb
const fs = require("fs");
const validator = require("gltf-validator");

const bytes = new Uint8Array(fs.readFileSync(process.argv[2]));
validator.validateBytes(bytes, {maxIssues: 100}).then(
  (report) => process.stdout.write(JSON.stringify(report)),
  (error) => {
    process.stderr.write(`gltf-validator: ${error}\n`);
    process.exit(1);
  });

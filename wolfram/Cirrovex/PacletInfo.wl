PacletObject[<|
  "Name" -> "Cirrovex",
  "Version" -> "1.0.0",
  "WolframVersion" -> "12.0+",
  "Description" -> "Drive the Cirrovex volume renderer from the Wolfram Language: launch it, show a volume, take its frames.",
  "Creator" -> "The Cirrovex developers",
  "Extensions" -> {
    {"Kernel", "Root" -> "Kernel", "Context" -> "Cirrovex`"}
  }
|>]

// Loads the player's parts. Paths are taken from the root of the prototype.
(function () {
  var head = document.getElementsByTagName("head")[0];
  var player = document.createElement("script");
  player.src = "resources/scripts/player.js";
  head.appendChild(player);
  var style = document.createElement("link");
  style.rel = "stylesheet";
  style.href = "resources/css/player.css";
  head.appendChild(style);
})();
